import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hostCommands } from "../host/commands";
import { testHost, type TestHost } from "../testing/testHost";
import { memoryStorage } from "../testing/memoryStorage";
import {
  agentFromRecord,
  agentRecord,
  followHostState,
  hostLauncher,
  resumeAfterRestart,
  usageColumns,
  SAVE_RETRY_MS,
  USAGE_POLL_MS,
} from "./hostState";
import type { Agent } from "./model";
import { addPane, defaultLayout } from "./paneLayout";
import { recentProjects, rememberProject, savedProjectDir } from "./projects";
import { initialState, reduce } from "./reducer";
import { WorkspaceStore } from "./workspaceStore";

let host: TestHost;
// What the stand-in host answers, by command.
let answers: Map<string, unknown>;

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("localStorage", memoryStorage());
  host = testHost();
  answers = new Map();
  const invoke = host.link.invoke;
  host.link.invoke = (cmd, args) => {
    void invoke(cmd, args);
    return Promise.resolve(answers.has(cmd) ? answers.get(cmd) : null);
  };
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const settle = () => vi.advanceTimersByTimeAsync(0);

const record = {
  id: "live-1",
  provider: "claude",
  command: "claude",
  task: "ui",
  label: "UI",
  assignment: "menus",
  folder: "/game/.vexlor/worktrees/claude-code-1",
  worktree: "/game/.vexlor/worktrees/claude-code-1",
  branch: "vexlor/claude-code-1",
  repo: "/game",
  base: "main",
  status: "working",
  summary: "editing",
  instance: 2,
  session: "0b1e",
  updated_at: 500,
  env: { VEXLOR_AGENT: "live-1", VEXLOR_PORT: "20000", VEXLOR_PORT_COUNT: "3" },
};

describe("remembered agents", () => {
  it("come back stopped and resumable, and save as the record they came from", () => {
    const agent = agentFromRecord(record, 9_000)!;
    expect(agent).toMatchObject({
      id: "live-1",
      instance: 2,
      status: "idle",
      restored: true,
      tokens: null,
      lastActiveAt: 500,
      live: {
        command: "claude",
        cwd: record.folder,
        running: false,
        worktree: { branch: "vexlor/claude-code-1" },
        env: record.env,
      },
    });
    const { session: _host, updated_at: _time, ...pageFields } = record;
    expect(agentRecord(agent)).toEqual({ ...pageFields, status: "idle", summary: "stopped with the last run" });
  });

  it.each([
    ["no id", { ...record, id: undefined }],
    ["no folder", { ...record, folder: "" }],
    ["not an object", "live-1"],
    ["null", null],
  ])("a record with %s is left out", (_name, value) => {
    expect(agentFromRecord(value, 0)).toBeNull();
  });
});

describe("usage columns", () => {
  it.each([
    ["both known", { total: 1200, context_used: 64_600, context_window: 258_400 }, 1200, 25],
    ["no window", { total: 1200, context_used: 64_600, context_window: null }, 1200, null],
    ["nothing known", { total: null }, null, null],
    ["over the window", { total: 5, context_used: 300, context_window: 200 }, 5, 100],
    ["not figures", "x", null, null],
    ["negative", { total: -1 }, null, null],
  ])("%s", (_name, value, tokens, contextPct) => {
    expect(usageColumns(value)).toEqual({ tokens, contextPct });
  });

  it("keeps what the total is made of, where known", () => {
    expect(usageColumns({ total: 1545, input: 1200, cache_read: 300, output: 45 }).tokenSplit).toEqual({
      input: 1200,
      cached: 300,
      output: 45,
    });
    expect(usageColumns({ total: 9, output: 9 }).tokenSplit).toEqual({ input: null, cached: null, output: 9 });
  });
});

describe("following the host's state", () => {
  const commands = () => hostCommands(host.link);

  it("opens the host's project and layout over an empty cache, and lists its agents stopped", async () => {
    const layout = addPane({ cols: [defaultLayout().cols[0]] }, "preview");
    answers.set("state_get", null);
    host.link.invoke = (cmd, args) => {
      host.calls.push({ cmd, args });
      if (cmd === "state_get" && args?.key === "projects")
        return Promise.resolve({ current: "/game", recent: ["/game", "/old"] });
      if (cmd === "state_get" && args?.key === "layout") return Promise.resolve(layout);
      if (cmd === "agents_list") return Promise.resolve([record, { id: "broken" }]);
      return Promise.resolve(null);
    };
    const store = new WorkspaceStore(initialState(""));
    const stop = followHostState(store, commands());
    await settle();
    expect(store.getState().projectDir).toBe("/game");
    expect(store.getState().layout).toEqual(layout);
    expect(savedProjectDir()).toBe("/game");
    expect(recentProjects()).toEqual(["/game", "/old"]);
    expect(host.sent("agents_list")).toEqual([{ project: "/game" }]);
    expect(store.getState().agents.map((a) => [a.id, a.restored, a.live.running])).toEqual([["live-1", true, false]]);
    // Listing them back is not a change: nothing is saved for them.
    expect(host.sent("agents_save")).toEqual([]);
    stop();
  });

  it("writes changes of project, layout and agents back, and forgets removed agents", async () => {
    rememberProject("/game");
    const store = new WorkspaceStore(initialState("/game"));
    const stop = followHostState(store, commands());
    await settle();
    // The host had nothing: the page's own choice becomes the host's.
    expect(host.sent("state_set").map((a) => a.key)).toEqual(["projects", "layout"]);

    store.dispatch({ type: "setLayout", layout: addPane(defaultLayout(), "preview") });
    store.dispatch({
      type: "addAgent",
      id: "a",
      provider: "codex",
      task: "ui",
      assignment: "menus",
      live: { command: "codex", cwd: "/game" },
    });
    store.dispatch({ type: "setProjectDir", dir: "/other" });
    store.dispatch({ type: "remove", id: "a" });
    await settle();
    expect(host.sent("state_set").slice(2)).toMatchObject([
      { key: "layout" },
      { key: "projects", value: { current: "/other", recent: ["/other", "/game"] } },
    ]);
    // The agent stays with the project it was added in.
    expect(host.sent("agents_save")).toMatchObject([{ project: "/game", agent: { id: "a", provider: "codex" } }]);
    expect(host.sent("agent_forget")).toEqual([{ project: "/game", id: "a" }]);
    expect(host.sent("scrollback_forget")).toEqual([{ key: "a" }]);
    stop();
  });

  it("counts an agent saved only once the host answered, and offers a refused one again", async () => {
    const store = new WorkspaceStore(initialState("/game"));
    let refuse = true;
    const pending: (() => void)[] = [];
    const invoke = host.link.invoke;
    host.link.invoke = (cmd, args) => {
      void invoke(cmd, args);
      if (cmd !== "agents_save") return Promise.resolve(null);
      if (refuse) return Promise.reject("disk full");
      return new Promise((resolve) => pending.push(() => resolve(null)));
    };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const stop = followHostState(store, commands());
    await settle();
    store.dispatch({
      type: "addAgent",
      id: "a",
      provider: "codex",
      task: "ui",
      assignment: "menus",
      live: { command: "codex", cwd: "/game" },
    });
    await settle();
    expect(host.sent("agents_save")).toHaveLength(1);
    expect(warn.mock.calls.map((c) => String(c[0]))).toEqual([expect.stringContaining("disk full")]);

    // Refused: still unsaved, so it is sent again after a while without any change.
    refuse = false;
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_MS);
    expect(host.sent("agents_save")).toHaveLength(2);
    // While the host has not answered, an unchanged record is not sent twice.
    store.dispatch({ type: "selectAgent", id: "" });
    await settle();
    expect(host.sent("agents_save")).toHaveLength(2);
    pending.shift()!();
    await settle();
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_MS * 2);
    expect(host.sent("agents_save")).toHaveLength(2);
    warn.mockRestore();
    stop();
  });

  it("polls usage for the open project and shows the figures", async () => {
    const store = new WorkspaceStore(
      reduce(initialState("/game"), {
        type: "addAgent",
        id: "a",
        provider: "claude",
        task: "ui",
        assignment: "x",
        live: { command: "claude", cwd: "/game" },
      }),
    );
    answers.set("agent_usage", { a: { total: 4200, context_used: 50, context_window: 200 } });
    const stop = followHostState(store, commands());
    await settle();
    expect(store.getState().agents[0].tokens).toBeNull();
    await vi.advanceTimersByTimeAsync(USAGE_POLL_MS);
    expect(host.sent("agent_usage")).toEqual([{ project: "/game" }]);
    expect(store.getState().agents[0]).toMatchObject({ tokens: 4200, contextPct: 25 });
    stop();
    await vi.advanceTimersByTimeAsync(USAGE_POLL_MS * 3);
    expect(host.sent("agent_usage")).toHaveLength(1);
  });
});

describe("an update's restart", () => {
  it("marks the running agents, and the next start resumes just those, once", async () => {
    const before = new WorkspaceStore(
      [
        {
          type: "addAgent",
          id: "run",
          provider: "claude",
          task: "ui",
          assignment: "x",
          live: { command: "claude", cwd: "/g" },
        },
        {
          type: "addAgent",
          id: "idle",
          provider: "claude",
          task: "ui",
          assignment: "x",
          live: { command: "claude", cwd: "/g" },
        },
        { type: "liveStarted", id: "run", sessionId: "s1" },
      ].reduce((s, a) => reduce(s, a as Parameters<typeof reduce>[1]), initialState("/g")),
    );
    const page: Record<string, unknown> = { other: 1 };
    host.link.invoke = (cmd, args) => {
      host.calls.push({ cmd, args });
      if (cmd === "state_get" && args?.key === "page") return Promise.resolve({ ...page });
      if (cmd === "state_set" && args?.key === "page") Object.assign(page, args.value);
      if (cmd === "state_get" && args?.key === "projects") return Promise.resolve({ current: "/g", recent: ["/g"] });
      if (cmd === "agents_list")
        return Promise.resolve([
          { ...record, id: "run", folder: "/g" },
          { ...record, id: "idle", folder: "/g" },
        ]);
      return Promise.resolve(null);
    };
    await resumeAfterRestart(before, hostCommands(host.link));
    expect(page).toEqual({ other: 1, resume_after_restart: ["run"] });

    const resumed: [string, string[]][] = [];
    const resume = (project: string, agents: Agent[]) => void resumed.push([project, agents.map((a) => a.id)]);
    const stop = followHostState(new WorkspaceStore(initialState("")), hostCommands(host.link), resume);
    await settle();
    await settle();
    expect(resumed).toEqual([["/g", ["run"]]]);
    expect(page).toEqual({ other: 1, resume_after_restart: [] });
    stop();
    // A later start finds nothing marked.
    const again = followHostState(new WorkspaceStore(initialState("")), hostCommands(host.link), resume);
    await settle();
    await settle();
    expect(resumed).toHaveLength(1);
    again();
  });
});

describe("launching through the host", () => {
  it("saves the agent before asking, and refuses an answer without arguments", async () => {
    const agent = agentFromRecord(record, 0)!;
    answers.set("agent_launch", { args: ["--resume", "0b1e"], session: "0b1e", resumed: true });
    const launch = hostLauncher(hostCommands(host.link), "/game", agent);
    await expect(launch(true)).resolves.toEqual(["--resume", "0b1e"]);
    expect(host.calls.map((c) => c.cmd)).toEqual(["agents_save", "agent_launch"]);
    expect(host.sent("agent_launch")).toEqual([{ project: "/game", id: "live-1", resume: true }]);
    answers.set("agent_launch", { args: [3] });
    await expect(launch(false)).rejects.toThrow("the host gave no arguments");
  });
});
