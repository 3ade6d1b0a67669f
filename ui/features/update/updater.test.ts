import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { barView } from "./updateBar";
import { CHECK_EVERY_MS, FIRST_CHECK_MS, UpdateFlow, downloadPercent, type UpdateState } from "../../state/updater";

// A host whose answers the test releases one by one, and whose events it sends.
function scriptedHost() {
  const calls: { cmd: string; args?: Record<string, unknown>; resolve(v: unknown): void; reject(e: unknown): void }[] =
    [];
  const handlers = new Map<string, Set<(p: unknown) => void>>();
  return {
    calls,
    link: {
      invoke(cmd: string, args?: Record<string, unknown>) {
        return new Promise((resolve, reject) => calls.push({ cmd, args, resolve, reject }));
      },
      listen<T>(event: string, cb: (p: T) => void) {
        const set = handlers.get(event) ?? new Set();
        handlers.set(event, set);
        set.add(cb as (p: unknown) => void);
        return () => void set.delete(cb as (p: unknown) => void);
      },
    },
    emit(event: string, payload: unknown) {
      for (const cb of [...(handlers.get(event) ?? [])]) cb(payload);
    },
    listening: (event: string) => handlers.get(event)?.size ?? 0,
    last: (cmd: string) => [...calls].reverse().find((c) => c.cmd === cmd)!,
  };
}

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const update = { version: "0.2.0", body: "Faster.\nSmaller.", date: "2026-12-01" };

function setup() {
  const host = scriptedHost();
  const flow = new UpdateFlow(host.link, () => 1234);
  const seen: UpdateState[] = [];
  flow.subscribe((s) => seen.push(s));
  return { host, flow, seen };
}

async function available() {
  const t = setup();
  const done = t.flow.check();
  t.host.last("updater.check").resolve(update);
  await done;
  return t;
}

describe("check", () => {
  test.each([
    ["an update", "resolve", update, false, { kind: "available", update }],
    ["nothing newer", "resolve", null, false, { kind: "none", checkedAt: 1234 }],
    ["a failing silent check", "reject", "offline", true, { kind: "idle" }],
    ["a failing manual check", "reject", "offline", false, { kind: "error", message: "offline" }],
  ] as const)("%s", async (_, how, answer, silent, end) => {
    const { host, flow, seen } = setup();
    const done = flow.check(silent);
    expect(flow.get()).toEqual({ kind: "checking" });
    host.last("updater.check")[how](answer);
    await done;
    expect(seen).toEqual([{ kind: "checking" }, end]);
  });

  test("a check runs again from available, none and error", async () => {
    const { host, flow } = await available();
    for (const answer of [null, update]) {
      const done = flow.check();
      host.last("updater.check").resolve(answer);
      await done;
    }
    const failing = flow.check();
    host.last("updater.check").reject("no route");
    await failing;
    expect(flow.get()).toEqual({ kind: "error", message: "no route" });
    const again = flow.check();
    expect(flow.get().kind).toBe("checking");
    host.last("updater.check").resolve(null);
    await again;
    expect(flow.get().kind).toBe("none");
  });

  test("of two overlapping checks the later answer decides", async () => {
    const { host, flow } = setup();
    const first = flow.check();
    const second = flow.check();
    host.calls[1].resolve(null);
    host.calls[0].resolve(update);
    await Promise.all([first, second]);
    expect(flow.get()).toEqual({ kind: "available", update });
  });

  test("a check that does not answer in 20 s fails with its own text", async () => {
    vi.useFakeTimers();
    try {
      const { flow } = setup();
      const done = flow.check();
      await vi.advanceTimersByTimeAsync(20_000);
      await done;
      expect(flow.get()).toEqual({ kind: "error", message: "the update check took too long" });
    } finally {
      vi.useRealTimers();
    }
  });

  test("a failing silent check while an update is offered removes the bar", async () => {
    const { host, flow } = await available();
    expect(barView(flow.get(), null)).not.toBeNull();
    const done = flow.check(true);
    host.last("updater.check").reject("offline");
    await done;
    expect(barView(flow.get(), null)).toBeNull();
  });
});

describe("install", () => {
  test("downloads with progress, installs, then restarts", async () => {
    const { host, flow, seen } = await available();
    seen.length = 0;
    const done = flow.install();
    expect(host.last("updater.download_and_install").args).toEqual({ version: "0.2.0" });
    host.emit("updater-progress", { event: "Started", content_length: 10485760 });
    host.emit("updater-progress", { event: "Progress", chunk_length: 4194304 });
    host.emit("updater-progress", { event: "Progress", chunk_length: 1048576 });
    const half = flow.get();
    expect(half).toEqual({ kind: "downloading", update, received: 5242880, total: 10485760 });
    expect(barView(half, null)).toMatchObject({ text: "Downloading Vexlor 0.2.0 (50%, 5.0 MB)...", percent: 50 });
    host.emit("updater-progress", { event: "Finished" });
    expect(flow.get()).toEqual({ kind: "installing", update });
    expect(host.calls.some((c) => c.cmd === "process.restart")).toBe(false);
    host.last("updater.download_and_install").resolve(null);
    await flush();
    host.last("process.restart").resolve(null);
    await done;
    expect(seen.map((s) => s.kind)).toEqual(["downloading", "downloading", "downloading", "downloading", "installing"]);
    expect(host.listening("updater-progress")).toBe(0);
  });

  test.each([
    ["download", "updater.download_and_install", "signature does not match"],
    ["restart", "process.restart", "cannot restart"],
  ])("a failed %s leaves an error and hides the bar", async (_, cmd, message) => {
    const { host, flow } = await available();
    const done = flow.install();
    if (cmd === "process.restart") {
      host.last("updater.download_and_install").resolve(null);
      await flush();
    }
    host.last(cmd).reject(message);
    await done;
    expect(flow.get()).toEqual({ kind: "error", message });
    expect(barView(flow.get(), null)).toBeNull();
    expect(host.listening("updater-progress")).toBe(0);
  });

  test("check has no effect while downloading or installing, install none outside available", async () => {
    const { host, flow } = await available();
    void flow.install();
    host.emit("updater-progress", { event: "Started", content_length: 100 });
    const before = host.calls.length;
    await flow.check();
    expect(flow.get().kind).toBe("downloading");
    host.emit("updater-progress", { event: "Finished" });
    await flow.check();
    expect(flow.get().kind).toBe("installing");
    await flow.install();
    expect(host.calls.length).toBe(before);

    const idle = setup();
    await idle.flow.install();
    expect(idle.host.calls).toEqual([]);
  });

  test("a check answering after an install began leaves the download alone", async () => {
    const { host, flow } = setup();
    const first = flow.check();
    const second = flow.check();
    host.calls[0].resolve(update);
    await first;
    void flow.install();
    host.calls[1].resolve(null);
    await second;
    expect(flow.get().kind).toBe("downloading");
  });
});

test.each([
  ["a known total", 10485760, 5242880, 50],
  ["rounding", 3, 2, 67],
  ["more than announced", 100, 150, 100],
  ["a total of 0", 0, 10, null],
  ["a missing total", null, 10, null],
])("percent with %s", (_, total, received, percent) => {
  const state: UpdateState = { kind: "downloading", update, received, total };
  expect(downloadPercent(state)).toBe(percent);
  const text = barView(state, null)!.text;
  expect(text.includes("%")).toBe(percent !== null);
  if (percent === null) expect(text).toBe("Downloading Vexlor 0.2.0...");
});

describe("bar", () => {
  test.each<[string, UpdateState, string | null, string | null]>([
    ["idle", { kind: "idle" }, null, null],
    ["checking", { kind: "checking" }, null, null],
    ["none", { kind: "none", checkedAt: 1 }, null, null],
    ["error", { kind: "error", message: "x" }, null, null],
    ["available", { kind: "available", update }, null, "Vexlor 0.2.0 is available."],
    ["available, dismissed", { kind: "available", update }, "0.2.0", null],
    ["available, older one dismissed", { kind: "available", update }, "0.1.9", "Vexlor 0.2.0 is available."],
    ["installing", { kind: "installing", update }, "0.2.0", "Installing Vexlor 0.2.0. It restarts on its own."],
  ])("%s", (_, state, dismissed, text) => {
    expect(barView(state, dismissed)?.text ?? null).toBe(text);
  });

  test("notes are offered only while available and only when not empty", () => {
    expect(barView({ kind: "available", update }, null)!.notes).toBe("Faster.\nSmaller.");
    expect(barView({ kind: "available", update: { version: "1.0.0" } }, null)!.notes).toBe("");
    expect(barView({ kind: "available", update: { version: "1.0.0", body: null } }, null)!.notes).toBe("");
    expect(barView({ kind: "installing", update }, null)!.notes).toBe("");
  });
});

describe("scheduler", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  test("checks silently 4 s after start and every 6 hours from start, until stopped", async () => {
    const { host, flow } = setup();
    const stop = flow.startScheduler();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS - 1);
    expect(host.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.calls.map((c) => c.cmd)).toEqual(["updater.check"]);
    host.calls[0].reject("offline");
    await vi.advanceTimersByTimeAsync(0);
    expect(flow.get()).toEqual({ kind: "idle" });
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS - FIRST_CHECK_MS);
    expect(host.calls.length).toBe(2);
    stop();
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 2);
    expect(host.calls.length).toBe(2);
  });
});
