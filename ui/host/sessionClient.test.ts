import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ACK_BATCH } from "./commands";
import { ACK_FLUSH_MS, BUFFER_CAP, SessionClient } from "./sessionClient";
import { testHost, type TestHost } from "../testing/testHost";

let host: TestHost;
let client: SessionClient;

beforeEach(() => {
  vi.useFakeTimers();
  host = testHost();
  client = new SessionClient(host.link);
});
afterEach(() => vi.useRealTimers());

const data = (id: string, text: string) => host.emit("pty-data", { id, data: text });
const acked = (id: string) =>
  host
    .sent("pty_ack")
    .filter((a) => a.id === id)
    .reduce((sum, a) => sum + (a.count as number), 0);

describe("session client", () => {
  it("subscribes once, lazily, on the first spawn or listener", async () => {
    expect(host.listened()).toEqual([]);
    client.onExit(() => {});
    client.onActivity(() => {});
    await client.spawn("s1", "claude", "/p");
    expect(host.listened().sort()).toEqual(["pty-data", "pty-exit"]);
  });

  it("spawns with defaults, passes the host's error on, and resets only the buffer on reuse", async () => {
    await client.spawn("s1", "claude", "/p");
    expect(host.sent("pty_spawn")).toEqual([{ id: "s1", program: "claude", args: [], cwd: "/p", cols: 100, rows: 30 }]);
    data("s1", "hello");
    host.emit("pty-exit", { id: "s1", code: 3 });
    client.kill("s1");

    host.failing.set("pty_spawn", "program not found: claude");
    await expect(client.spawn("s1", "claude", "/p", 120, 32)).rejects.toBe("program not found: claude");
    expect(client.buffer("s1")).toBe("");
    expect(client.exitCode("s1")).toBe(3);
    expect(client.wasStopped("s1")).toBe(true);
  });

  it("keeps the last 400000 characters but hands listeners the whole chunk", () => {
    const seen: string[] = [];
    client.onData("s1", (chunk) => seen.push(chunk));
    data("s1", "a".repeat(BUFFER_CAP - 10));
    data("s1", "b".repeat(30));
    expect(client.buffer("s1")).toHaveLength(BUFFER_CAP);
    expect(client.buffer("s1").endsWith("a".repeat(BUFFER_CAP - 30) + "b".repeat(30))).toBe(true);
    expect(seen[1]).toBe("b".repeat(30));

    // Long past the cap, in small chunks: still exactly the last characters.
    for (let i = 0; i < 100; i++) data("s1", String(i % 10).repeat(10_007));
    const tail = Array.from({ length: 100 }, (_, i) => String(i % 10).repeat(10_007))
      .join("")
      .slice(-BUFFER_CAP);
    expect(client.buffer("s1")).toBe(tail);
  });

  it("buffers sessions nobody spawned and calls listeners in order, activity after data", () => {
    const order: string[] = [];
    client.onActivity((id) => order.push(`activity ${id}`));
    client.onData("other", (chunk) => order.push(`first ${chunk}`));
    client.onData("other", (chunk) => order.push(`second ${chunk}`));
    client.onData("s9", () => order.push("wrong session"));
    data("other", "x");
    expect(order).toEqual(["first x", "second x", "activity other"]);
    expect(client.buffer("other")).toBe("x");
    expect(client.buffer("never")).toBe("");
  });

  it("replays the buffer then streams only new chunks to a late listener", async () => {
    await client.spawn("s1", "claude", "/p");
    data("s1", "before ");
    const shown = [client.buffer("s1")];
    client.onData("s1", (chunk) => shown.push(chunk));
    data("s1", "after");
    expect(shown.join("")).toBe("before after");
  });

  it("tells a session that has not ended from one that ended without a code", () => {
    const ends: [string, number | null][] = [];
    client.onExit((id, code) => ends.push([id, code]));
    expect(client.exitCode("s1")).toBeUndefined();
    host.emit("pty-exit", { id: "s1", code: null });
    host.emit("pty-exit", { id: "s2", code: 0 });
    expect(client.exitCode("s1")).toBeNull();
    expect(client.hasEnded("s1")).toBe(true);
    expect(client.exitCode("s2")).toBe(0);
    expect(ends).toEqual([
      ["s1", null],
      ["s2", 0],
    ]);
  });

  it("marks a killed session stopped even when the host refuses, and swallows write failures", async () => {
    host.failing.set("pty_kill", "session is not running");
    host.failing.set("pty_write", "session is not running");
    client.kill("s1");
    client.write("s1", "ls\r");
    client.resize("s1", 80, 24);
    client.killAll();
    await vi.runAllTimersAsync();
    expect(client.wasStopped("s1")).toBe(true);
    expect(client.wasStopped("s2")).toBe(false);
    expect(host.calls.map((c) => c.cmd)).toEqual(["pty_kill", "pty_write", "pty_resize", "pty_kill_all"]);
  });

  it("keeps delivering when one listener throws", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: string[] = [];
    client.onData("s1", () => {
      throw new Error("boom");
    });
    client.onData("s1", (chunk) => seen.push(chunk));
    data("s1", "abc");
    expect(seen).toEqual(["abc"]);
  });

  it("unsubscribes listeners", () => {
    const seen: string[] = [];
    const stop = client.onData("s1", (chunk) => seen.push(chunk));
    data("s1", "a");
    stop();
    data("s1", "b");
    expect(seen).toEqual(["a"]);
  });
});

describe("output acknowledgement", () => {
  // The store follows every session from the page's start.
  beforeEach(() => void client.onActivity(() => {}));

  it("acknowledges on arrival without listeners, in batches, and the remainder once quiet", () => {
    data("s1", "x".repeat(ACK_BATCH - 1));
    expect(acked("s1")).toBe(0);
    data("s1", "é😀"); // counted in UTF-16 units: 1 + 2
    expect(acked("s1")).toBe(ACK_BATCH + 2);
    data("s1", "tail");
    vi.advanceTimersByTime(ACK_FLUSH_MS);
    expect(acked("s1")).toBe(ACK_BATCH + 6);
    expect(host.sent("pty_ack").every((a) => (a.count as number) > 0)).toBe(true);
  });

  it("counts whole chunks even where the buffer cap cut them", () => {
    data("s1", "y".repeat(BUFFER_CAP + 123));
    vi.advanceTimersByTime(ACK_FLUSH_MS);
    expect(acked("s1")).toBe(BUFFER_CAP + 123);
  });

  it("waits for every held chunk, and releasing twice counts once", () => {
    const releases: (() => void)[] = [];
    client.onData("s1", (_chunk, hold) => releases.push(hold()));
    client.onData("s1", () => {}); // a listener that is done on return
    data("s1", "x".repeat(ACK_BATCH));
    data("s1", "y".repeat(10));
    vi.advanceTimersByTime(ACK_FLUSH_MS * 10);
    expect(acked("s1")).toBe(0);

    releases[1]();
    releases[1]();
    vi.advanceTimersByTime(ACK_FLUSH_MS);
    expect(acked("s1")).toBe(10);
    releases[0]();
    releases[0]();
    vi.advanceTimersByTime(ACK_FLUSH_MS);
    expect(acked("s1")).toBe(ACK_BATCH + 10);
  });

  it("needs every holder of a chunk to release it", () => {
    const a: (() => void)[] = [];
    const b: (() => void)[] = [];
    client.onData("s1", (_c, hold) => a.push(hold()));
    client.onData("s1", (_c, hold) => b.push(hold()));
    data("s1", "z".repeat(ACK_BATCH));
    a[0]();
    expect(acked("s1")).toBe(0);
    b[0]();
    expect(acked("s1")).toBe(ACK_BATCH);
  });

  it("ignores a hold taken after the listener returned", () => {
    let late: (() => () => void) | null = null;
    client.onData("s1", (_c, hold) => {
      late = hold;
    });
    data("s1", "v".repeat(ACK_BATCH));
    expect(acked("s1")).toBe(ACK_BATCH);
    late!()();
    vi.advanceTimersByTime(ACK_FLUSH_MS);
    expect(acked("s1")).toBe(ACK_BATCH);
  });

  it("releases what a listener still holds when it unsubscribes, once", () => {
    let release = () => {};
    const stop = client.onData("s1", (_c, hold) => {
      release = hold();
    });
    data("s1", "w".repeat(ACK_BATCH));
    expect(acked("s1")).toBe(0);
    stop();
    expect(acked("s1")).toBe(ACK_BATCH);
    release();
    stop();
    vi.advanceTimersByTime(ACK_FLUSH_MS);
    expect(acked("s1")).toBe(ACK_BATCH);
  });

  it("forgets a session's output and listeners, acknowledging what it had counted and what still arrives", async () => {
    await client.spawn("old", "claude", "/p");
    await client.spawn("new", "claude", "/p");
    const seen: string[] = [];
    const ends: string[] = [];
    client.onData("old", (chunk) => seen.push(chunk));
    client.onExit((id) => ends.push(id));
    data("old", "before");
    data("new", "kept");
    client.kill("old");

    client.forget("old");
    expect(client.buffer("old")).toBe("");
    expect(client.wasStopped("old")).toBe(false);
    expect(acked("old")).toBe(6);

    // Still running until its end arrives: its output is paced as before but neither kept nor shown.
    data("old", "late");
    host.emit("pty-exit", { id: "old", code: 0 });
    vi.advanceTimersByTime(ACK_FLUSH_MS);
    expect(client.buffer("old")).toBe("");
    expect(client.hasEnded("old")).toBe(false);
    expect(seen).toEqual(["before"]);
    expect(ends).toEqual([]);
    expect(acked("old")).toBe(10);
    expect(client.buffer("new")).toBe("kept");
    expect(acked("new")).toBe(4);
  });

  it("keeps sessions apart and ignores an ack failure", async () => {
    host.failing.set("pty_ack", "unknown command: pty_ack");
    data("a", "1234");
    data("b", "12");
    vi.advanceTimersByTime(ACK_FLUSH_MS);
    await vi.runAllTimersAsync();
    expect(host.sent("pty_ack")).toEqual([
      { id: "a", count: 4 },
      { id: "b", count: 2 },
    ]);
  });
});
