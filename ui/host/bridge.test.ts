// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  CONNECTION_EVENT,
  forgetKeyInAddress,
  HEARTBEAT_EVENT,
  outputFrame,
  reconnectDelay,
  serveKey,
  SILENCE_MS,
  WebSocketTransport,
} from "./bridge";

// A socket the test opens, answers and closes by hand.
class FakeSocket extends EventTarget {
  static made: FakeSocket[] = [];
  sent: string[] = [];
  closed = false;
  constructor(readonly url: string) {
    super();
    FakeSocket.made.push(this);
  }
  send(text: string) {
    this.sent.push(text);
  }
  // As a browser does, the close event comes only once the closing handshake is over.
  close() {
    this.closed = true;
  }
  open() {
    this.dispatchEvent(new Event("open"));
  }
  answer(frame: unknown) {
    this.dispatchEvent(Object.assign(new Event("message"), { data: JSON.stringify(frame) }));
  }
  drop(code: number, reason = "") {
    this.dispatchEvent(Object.assign(new Event("close"), { code, reason }));
  }
}

// Lets settled promises run their continuations; timers stay the test's to move.
async function flush() {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

beforeEach(() => {
  FakeSocket.made = [];
  vi.stubGlobal("WebSocket", FakeSocket);
  window.sessionStorage.clear();
  window.history.replaceState(null, "", "/?key=secret-key&x=1#/workspace");
});
afterEach(() => {
  // Ends each test's links for good, so no watch or retry of theirs runs into the next test.
  for (const socket of FakeSocket.made) socket.drop(1008);
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("output frames", () => {
  const frame = (...parts: (number[] | string)[]) =>
    new Uint8Array(parts.flatMap((p) => (typeof p === "string" ? [...new TextEncoder().encode(p)] : p)));

  it.each([
    ["plain output", frame([1, 2], "s1", "hello\r\n"), { id: "s1", data: "hello\r\n" }],
    [
      "multi-byte id and output",
      frame([1, 3], "é1", "\x1b[31m✓ 日本\x1b[0m"),
      { id: "é1", data: "\x1b[31m✓ 日本\x1b[0m" },
    ],
    ["no output", frame([1, 1], "a"), { id: "a", data: "" }],
    ["another kind", frame([2, 1], "a", "x"), null],
    ["an id longer than the frame", frame([1, 9], "abc"), null],
    ["too short", frame([1]), null],
  ])("%s", (_, bytes, expected) => {
    expect(outputFrame(bytes)).toEqual(expected);
  });

  it("are delivered as the pty-data event, text frames as before", () => {
    const transport = new WebSocketTransport("ws://h/bridge?key=k");
    const socket = FakeSocket.made[0];
    const seen: unknown[] = [];
    transport.listen("pty-data", (p) => seen.push(p));
    socket.dispatchEvent(Object.assign(new Event("message"), { data: frame([1, 1], "a", "out").buffer }));
    socket.answer({ event: "pty-data", payload: { id: "b", data: "text" } });
    expect(seen).toEqual([
      { id: "a", data: "out" },
      { id: "b", data: "text" },
    ]);
  });
});

describe("the key in the address", () => {
  it("leaves the address once connected and stays in this tab for a reload", () => {
    expect(serveKey()).toBe("secret-key");
    forgetKeyInAddress("secret-key");
    expect(window.location.search).toBe("?x=1");
    expect(window.location.hash).toBe("#/workspace");
    expect(serveKey()).toBe("secret-key");
    window.sessionStorage.clear();
    expect(serveKey()).toBeNull();
  });
});

describe("reconnecting", () => {
  async function connected() {
    const opened = vi.fn();
    const transport = new WebSocketTransport("ws://h/bridge?key=k", opened);
    const states: unknown[] = [];
    transport.listen(CONNECTION_EVENT, (s) => states.push(s));
    FakeSocket.made[0].open();
    await flush();
    expect(opened).toHaveBeenCalledTimes(1);
    return { transport, states, opened };
  }

  it("comes back at the same address after the host restarts, says so, and serves again", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    const { transport, states } = await connected();
    const inFlight = transport.invoke("app_info");
    FakeSocket.made[0].drop(1006);
    await expect(inFlight).rejects.toBe("the connection to the host was lost");
    expect(states).toEqual(["lost"]);

    // The first try finds nothing listening yet; the second gets in.
    vi.advanceTimersByTime(reconnectDelay(0));
    expect(FakeSocket.made.map((s) => s.url)).toEqual(["ws://h/bridge?key=k", "ws://h/bridge?key=k"]);
    FakeSocket.made[1].drop(1006);
    vi.advanceTimersByTime(reconnectDelay(1) - 1);
    expect(FakeSocket.made).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(FakeSocket.made).toHaveLength(3);
    FakeSocket.made[2].open();
    expect(states).toEqual(["lost", "back"]);

    const answer = transport.invoke("app_info");
    await flush();
    const { id } = JSON.parse(FakeSocket.made[2].sent[0]);
    FakeSocket.made[2].answer({ id, ok: "fine" });
    await expect(answer).resolves.toBe("fine");
  });

  it("does not retry a connection the host refused on purpose, nor one that never opened", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    const { transport, states } = await connected();
    FakeSocket.made[0].drop(1008, "the page fell more than 8 MiB behind; reload it to reconnect");
    vi.advanceTimersByTime(reconnectDelay(0) * 4);
    expect(FakeSocket.made).toHaveLength(1);
    expect(states).toEqual([]);
    await expect(transport.invoke("app_info")).rejects.toBe(
      "the host closed the connection: the page fell more than 8 MiB behind; reload it to reconnect",
    );

    // A page that never connected says so through its requests, never as a lost link.
    const never = new WebSocketTransport("ws://h/bridge?key=wrong");
    const neverStates: unknown[] = [];
    never.listen(CONNECTION_EVENT, (s) => neverStates.push(s));
    const asked = never.invoke("app_info");
    FakeSocket.made[1].drop(1006);
    await expect(asked).rejects.toBe("could not connect to the host");
    vi.advanceTimersByTime(reconnectDelay(0) * 4);
    expect(FakeSocket.made).toHaveLength(2);
    expect(neverStates).toEqual([]);
  });

  it("waits longer after each failed try, a few seconds at most, and never gives up", async () => {
    expect([0, 1, 2, 3, 4, 5, 200, 5000].map(reconnectDelay)).toEqual([500, 1000, 2000, 4000, 5000, 5000, 5000, 5000]);
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "clearInterval", "Date"] });
    const { transport, states } = await connected();
    FakeSocket.made[0].drop(1006);
    // An hour of a host that is not there: far past any fixed number of tries.
    for (let attempt = 0; attempt < 720; attempt++) {
      vi.advanceTimersByTime(reconnectDelay(attempt));
      expect(FakeSocket.made).toHaveLength(attempt + 2);
      FakeSocket.made[attempt + 1].drop(1006);
    }
    expect(states).toEqual(["lost"]);
    await expect(transport.invoke("app_info")).rejects.toBe("the connection to the host was lost");
    vi.advanceTimersByTime(reconnectDelay(720));
    FakeSocket.made.at(-1)!.open();
    expect(states).toEqual(["lost", "back"]);
    // Back, the waits start short again.
    FakeSocket.made.at(-1)!.drop(1006);
    const before = FakeSocket.made.length;
    vi.advanceTimersByTime(reconnectDelay(0));
    expect(FakeSocket.made).toHaveLength(before + 1);
  });
});

describe("a host that falls silent", () => {
  const beat = (socket: FakeSocket) => socket.answer({ event: HEARTBEAT_EVENT, payload: null });

  async function connected() {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "clearInterval", "Date"] });
    const transport = new WebSocketTransport("ws://h/bridge?key=k");
    const states: unknown[] = [];
    const events: unknown[] = [];
    transport.listen(CONNECTION_EVENT, (s) => states.push(s));
    transport.listen(HEARTBEAT_EVENT, (p) => events.push(p));
    FakeSocket.made[0].open();
    await flush();
    return { transport, states, events, socket: FakeSocket.made[0] };
  }

  it("is given up on after a few seconds without a frame, then tried again", async () => {
    const { transport, states, socket } = await connected();
    const inFlight = transport.invoke("app_info");
    await flush();
    vi.advanceTimersByTime(SILENCE_MS);
    expect(states).toEqual([]);
    vi.advanceTimersByTime(1000);
    expect(states).toEqual(["lost"]);
    expect(socket.closed).toBe(true);
    await expect(inFlight).rejects.toBe("the host stopped answering");

    // The given-up socket's own end, when it comes, changes nothing.
    socket.drop(1006);
    socket.answer({ event: "pty-status", payload: {} });
    expect(states).toEqual(["lost"]);
    vi.advanceTimersByTime(reconnectDelay(0));
    expect(FakeSocket.made).toHaveLength(2);
    FakeSocket.made[1].open();
    expect(states).toEqual(["lost", "back"]);
  });

  it("is not given up on while heartbeats come, which no listener hears", async () => {
    const { states, events, socket } = await connected();
    for (let second = 0; second < 30; second++) {
      vi.advanceTimersByTime(1000);
      beat(socket);
    }
    expect(states).toEqual([]);
    expect(events).toEqual([]);
    expect(socket.closed).toBe(false);
  });

  it("does not count the page's own stall as the host's silence", async () => {
    const { states, socket } = await connected();
    // The page was held up for 10 s: its timers ran late, frames may be waiting behind them.
    vi.setSystemTime(Date.now() + 10_000);
    vi.advanceTimersByTime(1000);
    expect(states).toEqual([]);
    beat(socket);
    vi.advanceTimersByTime(SILENCE_MS + 1000);
    expect(states).toEqual(["lost"]);
  });
});
