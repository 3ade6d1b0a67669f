// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  CONNECTION_EVENT,
  forgetKeyInAddress,
  outputFrame,
  RECONNECT_DELAY_MS,
  serveKey,
  WebSocketTransport,
} from "./bridge";

// A socket the test opens, answers and closes by hand.
class FakeSocket extends EventTarget {
  static made: FakeSocket[] = [];
  sent: string[] = [];
  constructor(readonly url: string) {
    super();
    FakeSocket.made.push(this);
  }
  send(text: string) {
    this.sent.push(text);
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
    vi.advanceTimersByTime(RECONNECT_DELAY_MS);
    expect(FakeSocket.made.map((s) => s.url)).toEqual(["ws://h/bridge?key=k", "ws://h/bridge?key=k"]);
    FakeSocket.made[1].drop(1006);
    vi.advanceTimersByTime(RECONNECT_DELAY_MS);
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
    vi.advanceTimersByTime(RECONNECT_DELAY_MS * 4);
    expect(FakeSocket.made).toHaveLength(1);
    expect(states).toEqual([]);
    await expect(transport.invoke("app_info")).rejects.toBe(
      "the host closed the connection: the page fell more than 8 MiB behind; reload it to reconnect",
    );

    new WebSocketTransport("ws://h/bridge?key=wrong");
    FakeSocket.made[1].drop(1006);
    vi.advanceTimersByTime(RECONNECT_DELAY_MS * 4);
    expect(FakeSocket.made).toHaveLength(2);
  });
});
