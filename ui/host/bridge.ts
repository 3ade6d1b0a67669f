// The page's one way to the host: commands with JSON arguments and answers, and named events.
// Two transports: the desktop window's script message handler, and serve mode's WebSocket.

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
const OUTPUT_FRAME = 1;
const utf8 = new TextDecoder();

export function outputFrame(bytes: Uint8Array): { id: string; data: string } | null {
  if (bytes.length < 2 || bytes[0] !== OUTPUT_FRAME || bytes.length < 2 + bytes[1]) return null;
  const idEnd = 2 + bytes[1];
  return { id: utf8.decode(bytes.subarray(2, idEnd)), data: utf8.decode(bytes.subarray(idEnd)) };
}

/** The page's own event about its link to the host: "lost", then "back" once it reconnected. */
export const CONNECTION_EVENT = "host-connection";
export const RECONNECT_DELAY_MS = 500;
export const RECONNECT_ATTEMPTS = 120;

// Serve mode: one WebSocket to ws://HOST/bridge?key=KEY; answers matched to requests by id. A
// connection that had been open and drops (the host restarting after an update) is tried again
// at the same address for a minute; requests asked meanwhile wait for it.
export class WebSocketTransport implements Transport {
  readonly kind = "websocket";
  private socket!: WebSocket;
  private opened!: Promise<void>;
  private nextId = 1;
  private pending = new Map<number, Pending>();
  private listeners = new Listeners();
  private lost: string | null = null;
  private attempts = 0;
  private wasOpen = false;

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
    this.opened = new Promise((resolve, reject) => {
      socket.addEventListener(
        "open",
        () => {
          this.lost = null;
          this.attempts = 0;
          if (this.wasOpen) this.listeners.deliver(CONNECTION_EVENT, "back");
          this.wasOpen = true;
          this.onOpen();
          resolve();
        },
        { once: true },
      );
      socket.addEventListener("close", () => reject("could not connect to the host"), { once: true });
    });
    this.opened.catch(() => undefined);
    socket.addEventListener("message", (message) => this.receive(message.data));
    socket.addEventListener("close", (event) => {
      const opened = this.lost === null;
      this.lost = event.reason
        ? `the host closed the connection: ${event.reason}`
        : "the connection to the host was lost";
      for (const p of this.pending.values()) p.reject(this.lost);
      this.pending.clear();
      // Refused on purpose (a page that fell behind) or never connected at all: no retrying.
      if (!this.wasOpen || event.code === 1008) return;
      if (opened) this.listeners.deliver(CONNECTION_EVENT, "lost");
      if (this.attempts++ < RECONNECT_ATTEMPTS) setTimeout(() => this.connect(), RECONNECT_DELAY_MS);
    });
  }

  async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    await this.opened.catch(() => undefined);
    if (this.lost) throw this.lost;
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.socket.send(JSON.stringify({ id, cmd, args }));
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
    } catch {
      return;
    }
    if (typeof frame.event === "string") {
      this.listeners.deliver(frame.event, frame.payload);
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
