// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { WorkspaceStore } from "../../state/workspaceStore";
import { initialState, reduce } from "../../state/reducer";
import type { WorkspaceState } from "../../state/model";
import { AgentConfigDialog } from "./AgentConfigDialog";
import { buttonNamed, harness, settle, typeInto, type Harness } from "../../testing/viewHarness";

let h: Harness;
let closed: number;

const worktree = {
  repo: "/game",
  path: "/game/.vexlor/worktrees/claude-code-1",
  branch: "vexlor/claude-code-1",
  base: "main",
};

function agentState(running: boolean, withWorktree = true): WorkspaceState {
  let s = reduce(initialState("/game"), {
    type: "addAgent",
    id: "a",
    provider: "claude",
    task: "testing",
    assignment: "Specs for ShopUI purchase flow",
    live: { command: "claude", cwd: worktree.path, ...(withWorktree ? { worktree } : {}) },
  });
  s = reduce(s, { type: "liveStarted", id: "a", sessionId: "a-1" });
  return running ? s : reduce(s, { type: "liveExited", sessionId: "a-1", code: null, stopped: true });
}

function open(state: WorkspaceState, id: string | null = "a"): WorkspaceStore {
  const store = new WorkspaceStore(state);
  h.render(store, <AgentConfigDialog agentId={id} onClose={() => closed++} />);
  return store;
}

const field = <T extends Element>(selector: string) => document.querySelector<T>(`.dialog ${selector}`)!;
const text = () => document.querySelector(".dialog")?.textContent ?? "";

beforeEach(() => {
  closed = 0;
  h = harness();
});
afterEach(() => h.unmount());

describe("AgentConfigDialog", () => {
  it("saves a blank label as the specialization's label and refuses a blank assignment", () => {
    const store = open(agentState(true));
    expect(text()).toContain("Configure Claude Code #1");
    act(() => typeInto(field<HTMLTextAreaElement>("textarea"), "   "));
    expect(buttonNamed("Save").disabled).toBe(true);
    act(() => typeInto(field<HTMLTextAreaElement>("textarea"), " Shop specs "));
    act(() => typeInto(field<HTMLInputElement>("input"), "  "));
    act(() => buttonNamed("Save").click());
    expect(store.getState().agents[0]).toMatchObject({
      label: "Testing",
      task: "testing",
      assignment: "Shop specs",
      live: { running: true },
    });
    expect(h.toasts).toEqual([["Agent updated", "ok"]]);
    expect(closed).toBe(1);
  });

  it("closes a running session at once and keeps the worktree", () => {
    const store = open(agentState(true));
    const remove = buttonNamed("Close and remove worktree");
    expect([remove.disabled, remove.title]).toEqual([true, "Stop the session first"]);
    act(() => buttonNamed("Close session").click());
    expect(h.sent("pty_kill").map((c) => c.args)).toEqual([{ id: "a-1" }]);
    expect(h.sent("worktree_remove")).toEqual([]);
    expect(store.getState().agents).toEqual([]);
    expect(h.toasts).toEqual([["Claude Code #1 closed. Its worktree and branch are kept", "warn"]]);
  });

  it("asks for a second press after a refusal, then forces; reopening starts unarmed", async () => {
    const store = open(agentState(false));
    expect(text()).toContain("Works in /game/.vexlor/worktrees/claude-code-1 on branch vexlor/claude-code-1.");
    act(() => buttonNamed("Close and remove worktree").click());
    expect(buttonNamed("Close and remove worktree").disabled).toBe(true);
    h.sent("worktree_remove")[0].reject("worktree contains modified or untracked files");
    await settle();
    expect(text()).toContain(
      "worktree contains modified or untracked files. Press again to remove it anyway; uncommitted work in it will be lost.",
    );

    // Closed and opened again: the removal is not armed any more.
    h.render(store, <AgentConfigDialog agentId={null} onClose={() => closed++} />);
    h.render(store, <AgentConfigDialog agentId="a" onClose={() => closed++} />);
    expect(text()).not.toContain("Press again");
    act(() => buttonNamed("Close and remove worktree").click());
    h.sent("worktree_remove")[1].reject("still modified");
    await settle();
    act(() => buttonNamed("Remove anyway (discard changes)").click());
    expect(h.sent("worktree_remove").map((c) => c.args.force)).toEqual([false, false, true]);
    h.sent("worktree_remove")[2].resolve(null);
    await settle();
    expect(store.getState().agents).toEqual([]);
    expect(h.toasts).toEqual([["Worktree removed. Branch vexlor/claude-code-1 is kept", "ok"]]);
  });

  it("offers no worktree hint or removal to an agent working in the folder itself", () => {
    open(agentState(false, false));
    expect(text()).not.toContain("Works in");
    expect(() => buttonNamed("Close and remove worktree")).toThrow();
    act(() => buttonNamed("Close session").click());
    expect(h.toasts).toEqual([["Claude Code #1 session closed", "warn"]]);
  });
});
