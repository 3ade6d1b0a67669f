import { describe, expect, it } from "vitest";
import {
  DEFAULT_ALERT_SETTINGS,
  FINISHED_AFTER_MS,
  alertFor,
  alertSettingsFrom,
  alertsBetween,
  nextNeedingYou,
  windowTitle,
  type AlertSettings,
} from "./alerts";
import { initialState, reduce, type Action } from "./reducer";
import type { Agent, WorkspaceState } from "./model";

type Status = "working" | "waiting" | "idle";

// Agents made the way the page makes them: added, started, then told by the host.
function startedAgents(...ids: string[]): WorkspaceState {
  let s = initialState();
  for (const id of ids) {
    s = reduce(
      s,
      { type: "addAgent", id, provider: "claude", task: "ui", assignment: "x", live: { command: "claude", cwd: "/g" } },
      0,
    );
    s = reduce(s, { type: "liveStarted", id, sessionId: `${id}-s` }, 0);
  }
  return s;
}
const report = (id: string, status: Status, reason = "", summary = "", sessionId = `${id}-s`): Action => ({
  type: "liveStatus",
  sessionId,
  status,
  reason,
  summary,
});
const find = (s: WorkspaceState, id: string): Agent => s.agents.find((a) => a.id === id)!;

const ALL_ON = DEFAULT_ALERT_SETTINGS;
const off = (patch: Partial<AlertSettings>): AlertSettings => ({ ...ALL_ON, ...patch });

describe("when a change of status alerts", () => {
  // From a status reported at t=0 to another at `at`; "page" is the page's own guess at start.
  const cases: [string, Status | "page", Status, number, string | null, AlertSettings, string | null][] = [
    ["working to waiting, another agent viewed", "working", "waiting", 1_000, "b", ALL_ON, "claude-code#1 needs you"],
    ["working to waiting, nothing viewed", "working", "waiting", 1_000, null, ALL_ON, "claude-code#1 needs you"],
    ["the first report is waiting", "page", "waiting", 1_000, null, ALL_ON, "claude-code#1 needs you"],
    ["idle to waiting", "idle", "waiting", 1_000, null, ALL_ON, "claude-code#1 needs you"],
    ["waiting while its terminal is viewed", "working", "waiting", 1_000, "a", ALL_ON, null],
    ["long turn ends", "working", "idle", FINISHED_AFTER_MS, null, ALL_ON, "claude-code#1 finished"],
    ["short turn ends", "working", "idle", FINISHED_AFTER_MS - 1, null, ALL_ON, null],
    ["long turn ends while viewed", "working", "idle", 60_000, "a", ALL_ON, null],
    ["long turn ends, finished alerts off", "working", "idle", 60_000, null, off({ finished: false }), null],
    [
      "waiting with finished alerts off",
      "working",
      "waiting",
      60_000,
      null,
      off({ finished: false }),
      "claude-code#1 needs you",
    ],
    [
      "waiting with notification and sound off",
      "working",
      "waiting",
      1_000,
      null,
      off({ notify: false, sound: false }),
      null,
    ],
    ["idle after the page's own guess of working", "page", "idle", 60_000, null, ALL_ON, null],
    ["waiting to idle", "waiting", "idle", 60_000, null, ALL_ON, null],
    ["idle to working", "idle", "working", 60_000, null, ALL_ON, null],
  ];
  it.each(cases)("%s", (_, from, to, at, viewed, settings, title) => {
    let s = startedAgents("a", "b");
    if (from !== "page") s = reduce(s, report("a", from), 0);
    const before = find(s, "a");
    const after = find(reduce(s, report("a", to, "Allow Bash(rm -rf build)?"), at), "a");
    const alert = alertFor(before, after, viewed, settings, at);
    expect(alert?.title ?? null).toBe(title);
    if (alert) {
      expect(alert.body).toBe("Allow Bash(rm -rf build)?");
      expect([alert.notify, alert.sound]).toEqual([settings.notify, settings.sound]);
    }
  });

  it("alerts once per change: a repeated report, a new reason or a new line is no new alert", () => {
    let s = reduce(startedAgents("a"), report("a", "working"), 0);
    const waiting = reduce(s, report("a", "waiting", "Allow edit?"), 1_000);
    expect(alertsBetween(s.agents, waiting.agents, null, ALL_ON, 1_000)).toHaveLength(1);
    s = reduce(waiting, report("a", "waiting", "Allow edit of main.lua?", "Edit main.lua"), 2_000);
    expect(alertsBetween(waiting.agents, s.agents, null, ALL_ON, 2_000)).toEqual([]);
  });

  it("an ended session, a stop and a restart raise no alert", () => {
    const s = reduce(startedAgents("a"), report("a", "working"), 0);
    const ended = reduce(s, { type: "liveExited", sessionId: "a-s", code: 1 }, 20_000);
    const stopped = reduce(s, { type: "liveExited", sessionId: "a-s", code: null, stopped: true }, 20_000);
    const restarted = reduce(ended, { type: "liveStarted", id: "a", sessionId: "a-s2" }, 21_000);
    const waitingNew = reduce(restarted, report("a", "waiting", "", "", "a-s2"), 22_000);
    expect(alertsBetween(s.agents, ended.agents, null, ALL_ON, 20_000)).toEqual([]);
    expect(alertsBetween(s.agents, stopped.agents, null, ALL_ON, 20_000)).toEqual([]);
    expect(alertsBetween(ended.agents, restarted.agents, null, ALL_ON, 21_000)).toEqual([]);
    // The new session's own first report does alert.
    expect(alertsBetween(restarted.agents, waitingNew.agents, null, ALL_ON, 22_000)).toHaveLength(1);
  });

  it("the body falls back to the summary when the host gave no reason", () => {
    const s = reduce(startedAgents("a"), report("a", "working", "", "Reading files"), 0);
    const after = reduce(s, report("a", "idle", "", "Done: 3 files changed"), 30_000);
    expect(alertsBetween(s.agents, after.agents, null, ALL_ON, 30_000)[0]).toMatchObject({
      title: "claude-code#1 finished",
      body: "Done: 3 files changed",
    });
  });
});

describe("counts and the shortcut", () => {
  it.each<[number, Partial<AlertSettings>, string]>([
    [0, {}, "Vexlor"],
    [2, {}, "(2) Vexlor"],
    [2, { title: false }, "Vexlor"],
  ])("%i needing with %j titles the window %s", (needing, patch, title) => {
    expect(windowTitle(needing, off(patch))).toBe(title);
  });

  it.each<[string, string[], string, string | undefined]>([
    ["after the current one", ["b", "d"], "b", "d"],
    ["wrapping past the end", ["b", "d"], "d", "b"],
    ["from an agent not needing", ["b", "d"], "c", "d"],
    ["from no selection", ["c"], "", "c"],
    ["the current one when it is the only one", ["b"], "b", "b"],
    ["none when nobody needs you", [], "b", undefined],
  ])("goes to the next agent that needs you %s", (_, needing, current, next) => {
    let s = startedAgents("a", "b", "c", "d");
    for (const id of ["a", "b", "c", "d"]) s = reduce(s, report(id, needing.includes(id) ? "waiting" : "working"), 0);
    expect(nextNeedingYou(s.agents, current)).toBe(next);
  });

  it("an agent not yet started waits in the table but not for the user", () => {
    const s = reduce(initialState(), {
      type: "addAgent",
      id: "a",
      provider: "codex",
      task: "ui",
      assignment: "x",
      live: { command: "codex", cwd: "/g" },
    });
    expect(find(s, "a").status).toBe("waiting");
    expect(nextNeedingYou(s.agents, "")).toBeUndefined();
  });
});

describe("kept alert settings", () => {
  it.each<[unknown, AlertSettings]>([
    [undefined, ALL_ON],
    ["on", ALL_ON],
    [{ sound: false, title: "no", extra: 1 }, off({ sound: false })],
    [
      { notify: false, sound: false, title: false, finished: false },
      { notify: false, sound: false, title: false, finished: false },
    ],
  ])("%j reads as %j", (kept, settings) => {
    expect(alertSettingsFrom(kept)).toEqual(settings);
  });
});
