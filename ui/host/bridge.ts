// The page's one way to the host: commands with JSON arguments and answers, and named events.
// Two transports: the desktop window's script message handler, and serve mode's WebSocket.
import { HEARTBEAT_INTERVAL_MS, OUTPUT_FRAME_KIND, type EventName } from "./contract";

export type Unlisten = () => void;
export type EventCallback = (payload: unknown) => void;

export interface Transport {
  readonly kind: "desktop" | "websocket" | "none";
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: EventCallback): Unlisten;
}

class Listeners {
  private byEvent = new Map<string, Set<EventCallback>>();

  add(event: string, callback: EventCallback): Unlisten {
    let set = this.byEvent.get(event);
    if (!set) {
      set = new Set();
      this.byEvent.set(event, set);
    }
    set.add(callback);
    return () => {
      set.delete(callback);
    };
  }

  deliver(event: string, payload: unknown): void {
    const set = this.byEvent.get(event);
    if (!set) return;
    for (const callback of [...set]) {
      try {
        callback(payload);
      } catch (error) {
        console.error(`listener of ${event} failed`, error);
      }
    }
  }
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: string) => void;
}

// Sessions' output comes in binary frames: byte 0 is the kind (1), byte 1 the id's length in
// bytes, then the id and the output, both UTF-8. It is delivered as the "pty-data" event.
const OUTPUT_FRAME = OUTPUT_FRAME_KIND;
const utf8 = new TextDecoder();

export function outputFrame(bytes: Uint8Array): { id: string; data: string } | null {
  if (bytes.length < 2 || bytes[0] !== OUTPUT_FRAME || bytes.length < 2 + bytes[1]) return null;
  const idEnd = 2 + bytes[1];
  return { id: utf8.decode(bytes.subarray(2, idEnd)), data: utf8.decode(bytes.subarray(idEnd)) };
}

/** The page's own event about its link to the host: "lost", then "back" once it reconnected. */
export const CONNECTION_EVENT = "host-connection";
/** The host's beat on every link; the page only listens for silence. */
export const HEARTBEAT_EVENT: EventName = "heartbeat";
/** An open link this long without a frame counts as gone: several missed beats, not one late one. */
export const SILENCE_MS = 4 * HEARTBEAT_INTERVAL_MS;
const SILENCE_CHECK_MS = 1000;
const RECONNECT_FIRST_MS = 500;
const RECONNECT_LONGEST_MS = 5000;

/** The wait before the given try (from 0) to reconnect: doubling, then at most a few seconds. */
export function reconnectDelay(attempt: number): number {
  return Math.min(RECONNECT_FIRST_MS * 2 ** Math.min(attempt, 16), RECONNECT_LONGEST_MS);
}

// Serve mode: one WebSocket to ws://HOST/bridge?key=KEY; answers matched to requests by id. A
// connection that had been open and drops, or falls silent, is tried again at the same address
// for as long as the page is open (the host restarting after an update, or started again by
// hand); requests asked meanwhile fail at once.
export class WebSocketTransport implements Transport {
  readonly kind = "websocket";
  private socket: WebSocket | null = null;
  private opened!: Promise<void>;
  private nextId = 1;
  private pending = new Map<number, Pending>();
  private listeners = new Listeners();
  private lost: string | null = null;
  private attempts = 0;
  private wasOpen = false;
  private heard = 0;
  private silenceWatch: ReturnType<typeof setInterval> | undefined;

  constructor(
    private readonly url: string,
    private readonly onOpen: () => void = () => undefined,
  ) {
    this.connect();
  }

  private connect(): void {
    const socket = new WebSocket(this.url);
    socket.binaryType = "arraybuffer";
    this.socket = socket;
    // A socket given up on (fallen silent) may still report its end later: not this link's news.
    const current = () => this.socket === socket;
    this.opened = new Promise((resolve, reject) => {
      socket.addEventListener(
        "open",
        () => {
          if (!current()) return;
          this.lost = null;
          this.attempts = 0;
          this.watchSilence(socket);
          if (this.wasOpen) this.listeners.deliver(CONNECTION_EVENT, "back");
          this.wasOpen = true;
          this.onOpen();
          resolve();
        },
        { once: true },
      );
      socket.addEventListener("close", () => reject("could not connect to the host"), { once: true });
    });
    // Marked as handled here: a failed opening reaches each caller through invoke, which throws it.
    this.opened.catch(() => undefined);
    socket.addEventListener("message", (message) => {
      if (!current()) return;
      this.heard = Date.now();
      this.receive(message.data);
    });
    socket.addEventListener("close", (event) => {
      if (!current()) return;
      const why = event.reason
        ? `the host closed the connection: ${event.reason}`
        : "the connection to the host was lost";
      // Refused on purpose: the page fell behind and must be reloaded.
      this.drop(why, event.code !== 1008);
    });
  }

  // An open link with nothing coming in for SILENCE_MS is a host that is gone (killed, frozen,
  // or a tunnel to it down) even while the socket has not noticed.
  private watchSilence(socket: WebSocket): void {
    this.heard = Date.now();
    let checked = this.heard;
    this.silenceWatch = setInterval(() => {
      const now = Date.now();
      // A check this late means the page itself was held up (a long task, a hidden tab's slowed
      // timers), and frames may be waiting unread: the silence counts from now.
      if (now - checked > 2 * SILENCE_CHECK_MS) this.heard = now;
      checked = now;
      if (now - this.heard <= SILENCE_MS) return;
      this.drop("the host stopped answering", true);
      socket.close();
    }, SILENCE_CHECK_MS);
  }

  // What waits on the link fails; a link that had been open is tried again.
  private drop(why: string, retry: boolean): void {
    const wasUp = this.lost === null;
    this.lost = this.wasOpen ? why : "could not connect to the host";
    this.socket = null;
    clearInterval(this.silenceWatch);
    for (const p of this.pending.values()) p.reject(this.lost);
    this.pending.clear();
    // A page that never connected says so through its requests, and tries no more.
    if (!this.wasOpen || !retry) return;
    if (wasUp) this.listeners.deliver(CONNECTION_EVENT, "lost");
    setTimeout(() => this.connect(), reconnectDelay(this.attempts++));
  }

  async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    // A failed opening is reported just below, as this.lost or "could not connect".
    await this.opened.catch(() => undefined);
    const socket = this.socket;
    if (this.lost || !socket) throw this.lost ?? "could not connect to the host";
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      socket.send(JSON.stringify({ id, cmd, args }));
    });
  }

  listen(event: string, callback: EventCallback): Unlisten {
    return this.listeners.add(event, callback);
  }

  private receive(data: unknown): void {
    if (data instanceof ArrayBuffer) {
      const output = outputFrame(new Uint8Array(data));
      if (output) this.listeners.deliver("pty-data", output);
      return;
    }
    if (typeof data !== "string") return;
    let frame: { id?: number | null; ok?: unknown; err?: string; event?: string; payload?: unknown };
    try {
      frame = JSON.parse(data);
    } catch (error) {
      console.warn("vexlor: a frame from the host was not JSON and is dropped:", error);
      return;
    }
    if (typeof frame.event === "string") {
      if (frame.event !== HEARTBEAT_EVENT) this.listeners.deliver(frame.event, frame.payload);
      return;
    }
    if (typeof frame.id !== "number") {
      if (frame.err) console.error("host refused a request:", frame.err);
      return;
    }
    const pending = this.pending.get(frame.id);
    if (!pending) return;
    this.pending.delete(frame.id);
    if ("err" in frame) pending.reject(String(frame.err));
    else pending.resolve(frame.ok ?? null);
  }
}

// The desktop window: the host injects window.__vexlor with the run's key before the page's own
// code runs, and delivers events in batches through window.__vexlor.receive, which hands each one
// to deliver. Calls go through WebKit's message handler; the reply is {ok: value} or {err: text}.
interface DesktopBridge {
  key: string;
  deliver?: ((event: string, payload: unknown) => void) | null;
  receive?: (batch: [string, unknown][]) => void;
}

declare global {
  interface Window {
    __vexlor?: DesktopBridge;
    webkit?: { messageHandlers?: Record<string, { postMessage(message: unknown): Promise<unknown> }> };
  }
}

export class DesktopTransport implements Transport {
  readonly kind = "desktop";
  private listeners = new Listeners();

  constructor(private bridge: DesktopBridge) {
    bridge.deliver = (event, payload) => this.listeners.deliver(event, payload);
  }

  async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    const handler = window.webkit?.messageHandlers?.vexlor;
    if (!handler) throw "the host is not reachable";
    const reply = (await handler.postMessage({ key: this.bridge.key, cmd, args })) as
      { ok: unknown } | { err: string } | null | undefined;
    if (reply && typeof reply === "object" && "err" in reply) throw String(reply.err);
    return reply && typeof reply === "object" && "ok" in reply ? (reply.ok ?? null) : null;
  }

  listen(event: string, callback: EventCallback): Unlisten {
    return this.listeners.add(event, callback);
  }
}

// A page opened without a host (the development server alone): every call fails plainly.
export class NoHostTransport implements Transport {
  readonly kind = "none";
  invoke(cmd: string): Promise<unknown> {
    return Promise.reject(`no host: ${cmd} is not available in a browser preview`);
  }
  listen(): Unlisten {
    return () => undefined;
  }
}

function chooseTransport(): Transport {
  if (typeof window === "undefined") return new NoHostTransport();
  if (window.__vexlor && window.webkit?.messageHandlers?.vexlor) return new DesktopTransport(window.__vexlor);
  const key = serveKey();
  if (key) {
    const scheme = window.location.protocol === "https:" ? "wss:" : "ws:";
    return new WebSocketTransport(`${scheme}//${window.location.host}/bridge?key=${encodeURIComponent(key)}`, () =>
      forgetKeyInAddress(key),
    );
  }
  return new NoHostTransport();
}

const KEY_STORAGE = "vexlor.key";

// The key from the address, or (after it was taken out of the address) from this tab's own
// storage, so that a reload still connects.
export function serveKey(): string | null {
  const fromAddress = new URLSearchParams(window.location.search).get("key");
  if (fromAddress) return fromAddress;
  try {
    return window.sessionStorage.getItem(KEY_STORAGE);
  } catch {
    return null;
  }
}

// Once connected the key leaves the address bar and the history, where it could be copied or
// shared; only this tab keeps it.
export function forgetKeyInAddress(key: string): void {
  try {
    window.sessionStorage.setItem(KEY_STORAGE, key);
  } catch {
    return; // without storage a reload needs the key in the address
  }
  const url = new URL(window.location.href);
  if (!url.searchParams.has("key")) return;
  url.searchParams.delete("key");
  window.history.replaceState(window.history.state, "", url.pathname + url.search + url.hash);
}

let transport: Transport | null = null;

export function bridge(): Transport {
  transport ??= chooseTransport();
  return transport;
}

// For tests: put a transport of their own in place.
export function setTransport(next: Transport): void {
  transport = next;
}

// True where the page runs in the desktop window; window controls and the native folder dialog
// exist only there.
export function isDesktop(): boolean {
  return bridge().kind === "desktop";
}

/** The host rejects with its text; anything else is shown as best it can be. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
