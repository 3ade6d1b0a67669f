import { describe, expect, it } from "vitest";
import { followAlerts, isNextNeedingYouKey, type AlertOutlets } from "./alerting";
import { AlertSettingsStore } from "./alertSettings";
import type { Alert } from "./alerts";
import { initialState, reduce, type Action } from "./reducer";
import { WorkspaceStore } from "./workspaceStore";

function workspace(...ids: string[]): WorkspaceStore {
  let s = initialState();
  for (const id of ids) {
    s = reduce(s, {
      type: "addAgent",
      id,
      provider: "gemini",
      task: "ui",
      assignment: "x",
      live: { command: "gemini", cwd: "/g" },
    });
    s = reduce(s, { type: "liveStarted", id, sessionId: `${id}-s` });
  }
  return new WorkspaceStore(s);
}

const report = (id: string, status: "working" | "waiting" | "idle", reason = ""): Action => ({
  type: "liveStatus",
  sessionId: `${id}-s`,
  status,
  reason,
  summary: "",
});

function settingsLink(failing = false) {
  const kept: [string, unknown][] = [];
  return {
    kept,
    settingsGet: () => Promise.resolve({ alerts: { sound: false } } as Record<string, unknown>),
    settingsSet: (key: string, value: unknown) =>
      failing ? Promise.reject("settings.json is read-only") : Promise.resolve(void kept.push([key, value])),
  };
}

function outlets(viewed: string | null = null) {
  const seen = { notified: [] as Alert[], sounds: 0, titles: [] as string[] };
  const out: AlertOutlets = {
    notify: (alert) => seen.notified.push(alert),
    sound: () => seen.sounds++,
    setTitle: (title) => seen.titles.push(title),
    viewed: () => viewed,
    now: () => 0,
  };
  return { seen, out };
}

describe("following the workspace for alerts", () => {
  it("notifies once per agent that starts waiting, chimes once, and counts them in the title", () => {
    const store = workspace("a", "b", "c");
    const settings = new AlertSettingsStore(settingsLink());
    const { seen, out } = outlets("c");
    followAlerts(store, settings, out);
    expect(seen.titles).toEqual(["Vexlor"]);

    store.dispatch(report("a", "waiting", "Do you trust the files in this folder?"));
    store.dispatch(report("a", "waiting", "Do you trust the files in this folder?"));
    store.dispatch(report("b", "waiting"));
    store.dispatch(report("c", "waiting"));
    expect(seen.notified.map((a) => [a.title, a.body])).toEqual([
      ["gemini-cli#1 needs you", "Do you trust the files in this folder?"],
      ["gemini-cli#2 needs you", "Waiting for your answer"],
    ]);
    expect(seen.sounds).toBe(2);
    // The viewed agent raises no alert but still counts as needing the user.
    expect(seen.titles).toEqual(["Vexlor", "(1) Vexlor", "(2) Vexlor", "(3) Vexlor"]);

    store.dispatch(report("a", "working"));
    store.dispatch({ type: "liveExited", sessionId: "b-s", code: 0 });
    expect(seen.titles.at(-1)).toBe("(1) Vexlor");
  });

  it("follows the settings: the title count goes when turned off, the kinds turned off stay quiet", async () => {
    const store = workspace("a");
    const link = settingsLink();
    const settings = new AlertSettingsStore(link);
    const { seen, out } = outlets();
    followAlerts(store, settings, out);
    await settings.load();
    store.dispatch(report("a", "waiting"));
    expect([seen.notified.length, seen.sounds]).toEqual([1, 0]);
    await settings.change({ title: false });
    expect(seen.titles).toEqual(["Vexlor", "(1) Vexlor", "Vexlor"]);
    expect(link.kept).toEqual([["alerts", { notify: true, sound: false, title: false, finished: true }]]);
  });

  it("a change the host refuses to keep is undone and its reason passed on", async () => {
    const settings = new AlertSettingsStore(settingsLink(true));
    await expect(settings.change({ notify: false })).rejects.toBe("settings.json is read-only");
    expect(settings.get().notify).toBe(true);
  });

  it("a change made before the kept settings arrive is not undone by them", async () => {
    const settings = new AlertSettingsStore(settingsLink());
    const loading = settings.load();
    await settings.change({ finished: false });
    await loading;
    expect(settings.get()).toMatchObject({ finished: false, sound: true });
  });
});

describe("the shortcut to the next agent that needs you", () => {
  const key = { altKey: false, ctrlKey: false, metaKey: false, shiftKey: false, code: "KeyN" };
  it.each<[string, Partial<typeof key>, boolean]>([
    ["Alt+N", { altKey: true }, true],
    ["N alone, typed into a terminal", {}, false],
    ["Ctrl+Alt+N", { altKey: true, ctrlKey: true }, false],
    ["Alt+Shift+N", { altKey: true, shiftKey: true }, false],
    ["Alt+M", { altKey: true, code: "KeyM" }, false],
  ])("%s: %s", (_, patch, taken) => {
    expect(isNextNeedingYouKey({ ...key, ...patch })).toBe(taken);
  });
});
