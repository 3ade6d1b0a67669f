// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { WorkspaceStore } from "../../state/workspaceStore";
import { initialState, reduce } from "../../state/reducer";
import { NewAgentDialog, STATUS_DEBOUNCE_MS } from "./NewAgentDialog";
import type { RepoStatus } from "../../host/commands";
import { harness, settle, typeInto, type Harness } from "../../testing/viewHarness";

let h: Harness;
let store: WorkspaceStore;
let closed: number;
let started: number;

const ready: RepoStatus = { git_installed: true, is_repo: true, root: "/game", branch: "main", has_commits: true };
const input = () => document.querySelector<HTMLInputElement>("#new-agent-folder")!;
const startButton = () =>
  [...document.querySelectorAll<HTMLButtonElement>(".dialog-foot button")].find(
    (b) => b.textContent?.startsWith("Start") || b.textContent === "Creating worktree",
  )!;

function render() {
  h.render(store, <NewAgentDialog open onClose={() => closed++} onStarted={() => started++} />);
}

beforeEach(() => {
  vi.useFakeTimers();
  closed = 0;
  started = 0;
  h = harness();
  let state = initialState("/game");
  state = reduce(state, {
    type: "setClis",
    clis: [
      { provider: "claude", command: "claude", installed: true, path: "/bin/claude", version: "2.0" },
      { provider: "codex", command: "codex", installed: false, path: null, version: null },
    ],
  });
  store = new WorkspaceStore(state);
});
afterEach(() => {
  h.unmount();
  vi.useRealTimers();
});

describe("repository status", () => {
  it("asks once per pause in typing and drops an answer about an older folder text", async () => {
    render();
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS - 1));
    expect(h.sent("git_repo_status")).toHaveLength(0);
    act(() => typeInto(input(), "/gam"));
    act(() => typeInto(input(), "/game/sub "));
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS));
    expect(h.sent("git_repo_status").map((c) => c.args)).toEqual([{ path: "/game/sub" }]);

    act(() => typeInto(input(), "/elsewhere"));
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS));
    // The answer for /game/sub arrives after the field moved on: it must not show.
    h.sent("git_repo_status")[0].resolve(ready);
    await settle();
    expect(document.body.textContent).not.toContain("Own worktree on branch");
    h.sent("git_repo_status")[1].resolve({ ...ready, is_repo: false, has_commits: false, root: null });
    await settle();
    expect(document.body.textContent).toContain("This folder isn't a git repository");
  });
});

describe("Start", () => {
  async function readyDialog() {
    render();
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS));
    h.sent("git_repo_status")[0].resolve(ready);
    await settle();
    expect(document.body.textContent).toContain("Own worktree on branch vexlor/claude-code-1");
  }

  it("makes the worktree, adds the agent there, starts its session and reports the branch returned", async () => {
    await readyDialog();
    act(() => startButton().click());
    expect(startButton().textContent).toBe("Creating worktree");
    expect(h.sent("worktree_create").map((c) => c.args)).toEqual([{ repo: "/game", name: "claude-code#1" }]);
    h.sent("worktree_create")[0].resolve({
      repo: "/game",
      path: "/game/.vexlor/worktrees/claude-code-1-2",
      branch: "vexlor/claude-code-1-2",
      base: "main",
    });
    await settle();

    const [agent] = store.getState().agents;
    expect(agent).toMatchObject({
      provider: "claude",
      task: "scripting",
      assignment: "Daily reward system with streaks",
    });
    expect(agent.live).toMatchObject({ command: "claude", cwd: "/game/.vexlor/worktrees/claude-code-1-2" });
    expect(h.sent("pty_spawn").map((c) => c.args)).toMatchObject([
      { program: "claude", cwd: "/game/.vexlor/worktrees/claude-code-1-2", cols: 120, rows: 32, args: [] },
    ]);
    expect(h.toasts).toEqual([["Starting claude on branch vexlor/claude-code-1-2", "ok"]]);
    expect([started, closed]).toEqual([1, 1]);
  });

  it("keeps the dialog open with the host's text when the worktree cannot be made", async () => {
    await readyDialog();
    act(() => startButton().click());
    h.sent("worktree_create")[0].reject("fatal: not a valid object name");
    await settle();
    expect(document.body.textContent).toContain("Could not create the worktree: fatal: not a valid object name");
    expect(store.getState().agents).toEqual([]);
    expect(startButton().disabled).toBe(false);
    expect(closed).toBe(0);
  });

  it("starts in the folder itself before any status answer, from Ctrl+Enter, only when it can start", async () => {
    render();
    const area = document.querySelector("textarea")!;
    const ctrlEnter = () =>
      area.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true }));
    act(() => typeInto(input(), "   "));
    act(ctrlEnter);
    expect(store.getState().agents).toHaveLength(0);

    act(() => typeInto(input(), "/game"));
    act(() => typeInto(area, "  Shop flow  "));
    act(ctrlEnter);
    await settle();
    expect(h.sent("worktree_create")).toHaveLength(0);
    expect(store.getState().agents[0]).toMatchObject({ assignment: "Shop flow", live: { cwd: "/game" } });
    expect(h.toasts).toEqual([["Starting claude in a real terminal", "ok"]]);
  });
});
