import { describe, expect, it } from "vitest";
import { LOG_LIMIT, initialState, reduce, type Action } from "./reducer";
import { DEFAULT_FILTERS, PROVIDERS, handle, providerColor, type WorkspaceState } from "./model";
import { WorkspaceStore } from "./workspaceStore";
import { addPane, defaultLayout } from "./paneLayout";

function run(actions: Action[], state: WorkspaceState = initialState()): WorkspaceState {
  return actions.reduce((s, a) => reduce(s, a, 1_000), state);
}

const add = (id: string, provider = "codex", extra: Partial<Extract<Action, { type: "addAgent" }>> = {}): Action => ({
  type: "addAgent",
  id,
  provider,
  task: "debugging",
  assignment: `work of ${id}`,
  live: { command: provider, cwd: "/game" },
  ...extra,
});

function started(...ids: string[]): WorkspaceState {
  return run(ids.flatMap((id) => [add(id), { type: "liveStarted", id, sessionId: `${id}-s` } as Action]));
}

const agent = (s: WorkspaceState, id: string) => s.agents.find((a) => a.id === id)!;
const lastEvent = (s: WorkspaceState) => s.events[s.events.length - 1];
const lastLog = (s: WorkspaceState) => s.logs[s.logs.length - 1];

describe("adding and removing agents", () => {
  it("numbers instances past the highest present and restarts at 1 when none is left", () => {
    let s = run([add("a"), add("b"), add("g", "gemini")]);
    expect(s.agents.map((a) => a.instance)).toEqual([1, 2, 1]);
    s = run([{ type: "remove", id: "a" }, add("c")], s);
    expect(agent(s, "c").instance).toBe(3);
    s = run([{ type: "remove", id: "b" }, { type: "remove", id: "c" }, add("d")], s);
    expect(agent(s, "d").instance).toBe(1);
  });

  it("fills in a new agent, selects it and notes it in the log and the feed", () => {
    const worktree = { repo: "/game", path: "/game/.vexlor/worktrees/codex-1", branch: "vexlor/codex-1", base: "main" };
    const s = run([add("a", "codex", { live: { command: "codex", cwd: worktree.path, worktree } })]);
    expect(agent(s, "a")).toEqual({
      id: "a",
      provider: "codex",
      instance: 1,
      label: "Debugging",
      task: "debugging",
      assignment: "work of a",
      status: "waiting",
      // Unknown until the agent's own records say.
      tokens: null,
      contextPct: null,
      lastActiveAt: 1_000,
      live: { command: "codex", cwd: worktree.path, worktree, sessionId: "", running: false, lastLine: "starting" },
    });
    expect(s.selectedAgentId).toBe("a");
    expect(s.logs.map((l) => [l.kind, l.text])).toEqual([
      ["sys", `Starting codex in ${worktree.path} on branch vexlor/codex-1`],
      ["think", "Assignment: work of a"],
    ]);
    expect(lastEvent(s)).toMatchObject({ level: "info", text: "Codex #1 added for Debugging", agentId: "a" });
    const ids = [...s.logs, ...s.events].map((r) => r.id);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it.each([
    ["the selected agent selects the first remaining", "c", "c", "a"],
    ["another agent keeps the selection", "c", "a", "c"],
  ])("removing %s", (_name, selected, removed, expected) => {
    let s = run([add("a"), add("b"), add("c"), { type: "selectAgent", id: selected }]);
    s = reduce(s, { type: "remove", id: removed });
    expect(s.selectedAgentId).toBe(expected);
    expect(lastEvent(s).level).toBe("warn");
    expect("agentId" in lastEvent(s)).toBe(false);
    expect(s.logs.some((l) => l.agentId === removed)).toBe(true);
  });

  it("removing the last agent leaves no selection; an unknown id changes nothing", () => {
    const s = run([add("a"), { type: "remove", id: "a" }]);
    expect(s.selectedAgentId).toBe("");
    expect(lastEvent(s).text).toBe("Codex #1 session closed");
    expect(reduce(s, { type: "remove", id: "zz" })).toBe(s);
  });
});

describe("sessions", () => {
  it("starting marks the agent working and clears an earlier end code", () => {
    let s = started("a");
    s = reduce(s, { type: "liveExited", sessionId: "a-s", code: 2 });
    s = reduce(s, { type: "liveStarted", id: "a", sessionId: "a-s2" });
    expect(agent(s, "a").status).toBe("working");
    expect(agent(s, "a").live).toEqual({
      command: "codex",
      cwd: "/game",
      sessionId: "a-s2",
      running: true,
      lastLine: "running",
    });
    expect(lastLog(s)).toMatchObject({ kind: "ok", text: "codex is running in a real terminal" });
    expect(lastEvent(s).text).toBe("Codex #1 started codex");
  });

  it("a failed start leaves the error as the status line", () => {
    const s = run([add("a"), { type: "liveFailed", id: "a", error: "program not found: codex" }]);
    expect(agent(s, "a")).toMatchObject({
      status: "error",
      live: { running: false, lastLine: "program not found: codex" },
    });
    expect(lastLog(s)).toMatchObject({ kind: "err", text: "program not found: codex" });
    expect(lastEvent(s)).toMatchObject({ level: "error", text: "Codex #1 could not start: program not found: codex" });
  });

  it.each([
    [
      "code 0",
      0,
      false,
      "completed",
      "line",
      "sys",
      "codex exited with code 0",
      "info",
      "Codex #1 session exited with code 0",
    ],
    [
      "code 1",
      1,
      false,
      "error",
      "line",
      "warn",
      "codex exited with code 1",
      "warn",
      "Codex #1 session exited with code 1",
    ],
    ["no code", null, false, "error", "line", "warn", "codex exited", "warn", "Codex #1 session exited"],
    [
      "stopped",
      137,
      true,
      "idle",
      "stopped by you",
      "sys",
      "codex stopped by you",
      "info",
      "Codex #1 session stopped by you",
    ],
  ] as const)("an end with %s", (_name, code, stopped, status, lastLine, kind, log, level, event) => {
    let s = run([{ type: "liveLine", sessionId: "a-s", text: "line" }], started("a"));
    s = reduce(s, { type: "liveExited", sessionId: "a-s", code, stopped });
    expect(agent(s, "a")).toMatchObject({ status, live: { running: false, exitCode: code, lastLine } });
    expect(lastLog(s)).toMatchObject({ kind, text: log });
    expect(lastEvent(s)).toMatchObject({ level, text: event, agentId: "a" });
  });

  it("an end of an unknown or already ended session changes nothing", () => {
    let s = started("a");
    expect(reduce(s, { type: "liveExited", sessionId: "nope", code: 0 })).toBe(s);
    s = reduce(s, { type: "liveExited", sessionId: "a-s", code: 0 });
    expect(reduce(s, { type: "liveExited", sessionId: "a-s", code: 0 })).toBe(s);
  });

  it("the same status line twice, or one after the end, returns the same state", () => {
    const s0 = started("a", "b");
    const s1 = reduce(s0, { type: "liveLine", sessionId: "a-s", text: "Reading files" }, 5_000);
    expect(agent(s1, "a")).toMatchObject({ lastActiveAt: 5_000, live: { lastLine: "Reading files" } });
    expect(agent(s1, "b")).toBe(agent(s0, "b"));
    expect(s1.logs).toBe(s0.logs);
    expect(reduce(s1, { type: "liveLine", sessionId: "a-s", text: "Reading files" })).toBe(s1);
    const ended = reduce(s1, { type: "liveExited", sessionId: "a-s", code: 0 });
    expect(reduce(ended, { type: "liveLine", sessionId: "a-s", text: "late" })).toBe(ended);
  });

  it("keeps the newest 900 log records", () => {
    let s = run([add("a")]);
    const first = s.logs[0].id;
    while (s.logs.length < LOG_LIMIT) s = reduce(s, { type: "updateAgent", id: "a", patch: { label: "x" } });
    expect(s.logs[0].id).toBe(first);
    const before = s;
    s = reduce(s, { type: "updateAgent", id: "a", patch: { label: "901st" } });
    expect(s.logs).toHaveLength(LOG_LIMIT);
    expect(s.logs[0].id).toBe(before.logs[1].id);
    expect(lastLog(s).text).toBe("Configuration updated");
    expect(before.logs).toHaveLength(LOG_LIMIT);
  });
});

describe("the host's status reports", () => {
  type Status = "working" | "waiting" | "idle";
  const report = (status: Status, reason = "", summary = "", sessionId = "a-s"): Action => ({
    type: "liveStatus",
    sessionId,
    status,
    reason,
    summary,
  });

  it.each<[string, [Status, string, string][], Status, string, string]>([
    ["a summary is the line", [["working", "", "Reading main.lua"]], "working", "", "Reading main.lua"],
    [
      "a reason stands in for a missing summary",
      [["waiting", "Allow edit?", ""]],
      "waiting",
      "Allow edit?",
      "Allow edit?",
    ],
    [
      "an empty report keeps the last real line",
      [
        ["working", "", "Editing"],
        ["idle", "", ""],
      ],
      "idle",
      "",
      "Editing",
    ],
    [
      "the summary wins over the reason",
      [["waiting", "Permission", "Allow Bash(ls)?"]],
      "waiting",
      "Permission",
      "Allow Bash(ls)?",
    ],
  ])("%s", (_, reports, status, reason, lastLine) => {
    const s = run(
      reports.map(([st, why, line]) => report(st, why, line)),
      run([{ type: "liveLine", sessionId: "a-s", text: "from bytes" }], started("a")),
    );
    expect(agent(s, "a")).toMatchObject({ status, live: { reported: true, reason, lastLine } });
  });

  it("after the first report the line guessed from bytes no longer replaces the host's", () => {
    const s = run([report("waiting", "", "Do you trust the files in this folder?")], started("a"));
    expect(reduce(s, { type: "liveLine", sessionId: "a-s", text: "Don't trust" })).toBe(s);
  });

  it("a stretch of work is timed from its first working report, and only while working", () => {
    let s = reduce(started("a"), report("working", "", "one"), 1_000);
    s = reduce(s, report("working", "", "two"), 5_000);
    expect(agent(s, "a").live.workingSince).toBe(1_000);
    s = reduce(s, report("idle"), 9_000);
    expect(agent(s, "a").live.workingSince).toBeUndefined();
    s = reduce(s, report("working"), 12_000);
    expect(agent(s, "a").live.workingSince).toBe(12_000);
  });

  it("a repeated report, one for an unknown or ended session returns the same state", () => {
    const s = reduce(started("a"), report("waiting", "Sign in", "Sign in with ChatGPT"));
    expect(reduce(s, report("waiting", "Sign in", "Sign in with ChatGPT"))).toBe(s);
    expect(reduce(s, report("idle", "", "", "nope"))).toBe(s);
    const ended = reduce(s, { type: "liveExited", sessionId: "a-s", code: 1 });
    expect(reduce(ended, report("working"))).toBe(ended);
    // The ended session keeps its last real line, and its status is the end's.
    expect(agent(ended, "a")).toMatchObject({ status: "error", live: { lastLine: "Sign in with ChatGPT" } });
  });

  it("a restart forgets the last session's report", () => {
    let s = reduce(started("a"), report("working", "", "Editing"), 1_000);
    s = reduce(s, { type: "liveExited", sessionId: "a-s", code: 0 });
    s = reduce(s, { type: "liveStarted", id: "a", sessionId: "a-s2" });
    expect(agent(s, "a").live).not.toHaveProperty("reported");
    expect(agent(s, "a").live).not.toHaveProperty("workingSince");
    expect(reduce(s, { type: "liveLine", sessionId: "a-s2", text: "fresh" })).not.toBe(s);
  });
});

describe("other state", () => {
  it("keeps the selected file only when the same folder is chosen again", () => {
    let s = run([
      { type: "setProjectDir", dir: "/game" },
      { type: "selectFile", id: "/game/a.lua" },
    ]);
    s = reduce(s, { type: "setProjectDir", dir: "/game" });
    expect(s.selectedFileId).toBe("/game/a.lua");
    s = reduce(s, { type: "setProjectDir", dir: "/other" });
    expect(s).toMatchObject({ projectDir: "/other", selectedFileId: "" });
  });

  it("shows a named line of a file, and the top when the file is picked without one", () => {
    let s = run([{ type: "selectFile", id: "/game/a.lua", line: 40 }]);
    expect(s).toMatchObject({ selectedFileId: "/game/a.lua", selectedFileLine: 40 });
    s = reduce(s, { type: "selectFile", id: "/game/a.lua", line: 7 });
    expect(s.selectedFileLine).toBe(7);
    s = reduce(s, { type: "selectFile", id: "/game/b.lua" });
    expect(s).toMatchObject({ selectedFileId: "/game/b.lua", selectedFileLine: 0 });
    s = reduce(s, { type: "setProjectDir", dir: "/other" });
    expect(s.selectedFileLine).toBe(0);
  });

  it("marks providers connected from detection and leaves the unlisted alone", () => {
    const clis = [
      { provider: "claude", command: "claude", installed: true, path: "/bin/claude", version: "1.0" },
      { provider: "codex", command: "codex", installed: false, path: null, version: null },
    ];
    const s = reduce(initialState(), { type: "setClis", clis });
    expect(s.clis).toBe(clis);
    expect(s.providers.map((p) => [p.id, p.connected])).toEqual([
      ["claude", true],
      ["codex", false],
      ["antigravity", false],
      ["gemini", false],
      ["opencode", false],
      ["copilot", false],
      ["qwen", false],
    ]);
  });

  it("lists the user's own agents after the built-in ones, in their colour, until Settings drops them", () => {
    const wrap = { provider: "Wrapper", command: "wrap", installed: true, path: "/t/wrap", version: null };
    const clis = [
      { provider: "claude", command: "claude", installed: true, path: "/bin/claude", version: "1.0" },
      { ...wrap, custom: true, color: "#12ab9f" },
      {
        provider: "Gone",
        command: "/x/gone",
        installed: false,
        path: null,
        version: null,
        custom: true,
        color: "#000000",
      },
      // A record that is no custom agent, or claims a built-in id, adds no provider.
      { provider: "stray", command: "stray", installed: true, path: "/t/stray", version: null },
      {
        provider: "codex",
        command: "codex",
        installed: false,
        path: null,
        version: null,
        custom: true,
        color: "#ffffff",
      },
    ];
    const store = new WorkspaceStore(initialState());
    store.dispatch({ type: "setClis", clis });
    const listed = store.getState().providers.map((p) => [p.id, p.vendor, p.color, p.connected]);
    expect(listed.slice(0, 7).map(([id]) => id)).toEqual(PROVIDERS.map((p) => p.id));
    expect(listed.slice(7)).toEqual([
      ["Wrapper", "Custom", "#12ab9f", true],
      ["Gone", "Custom", "#000000", false],
    ]);
    expect(providerColor("codex")).toBe("#cdc5ba");
    // Marks and handles need no store at hand.
    expect([providerColor("Wrapper"), handle({ provider: "Wrapper", instance: 2 })]).toEqual(["#12ab9f", "wrapper#2"]);

    store.dispatch({ type: "setClis", clis: clis.slice(0, 2) });
    expect(store.getState().providers.map((p) => p.id)).toEqual([...PROVIDERS.map((p) => p.id), "Wrapper"]);
    store.dispatch({ type: "setClis", clis: [] });
    expect(store.getState().providers.map((p) => p.id)).toEqual(PROVIDERS.map((p) => p.id));
    expect(providerColor("Wrapper")).toBe("var(--fg-3)");
  });

  it("filters merge and reset", () => {
    let s = reduce(initialState(), { type: "setFilters", patch: { query: "pets" } });
    s = reduce(s, { type: "setFilters", patch: { statuses: ["error"] } });
    expect(s.filters).toEqual({ ...DEFAULT_FILTERS, query: "pets", statuses: ["error"] });
    s = reduce(s, { type: "resetFilters" });
    expect(s.filters).toEqual(DEFAULT_FILTERS);
    expect(reduce(s, { type: "resetFilters" })).toBe(s);
  });

  it("layout actions clear maximizing", () => {
    let s = reduce(initialState(), { type: "maximize", id: "terminal" });
    expect(s.maximized).toBe("terminal");
    expect(reduce(s, { type: "maximize", id: "terminal" })).toBe(s);
    const bigger = addPane(defaultLayout(), "preview");
    s = reduce(s, { type: "setLayout", layout: bigger });
    expect(s).toMatchObject({ layout: bigger, maximized: null });
    s = reduce(reduce(s, { type: "maximize", id: "agents" }), { type: "resetLayout" });
    expect(s).toMatchObject({ layout: defaultLayout(), maximized: null });
  });

  it("never changes the state it is given", () => {
    const s0 = started("a");
    const frozen = JSON.stringify(s0);
    run(
      [
        { type: "liveLine", sessionId: "a-s", text: "Compiling" },
        { type: "updateAgent", id: "a", patch: { assignment: "new" } },
        { type: "liveExited", sessionId: "a-s", code: 1 },
        { type: "remove", id: "a" },
      ],
      s0,
    );
    expect(JSON.stringify(s0)).toBe(frozen);
  });
});
