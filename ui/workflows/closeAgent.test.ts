import { describe, expect, it } from "vitest";
import { hostCommands } from "../host/commands";
import { SessionClient } from "../host/sessionClient";
import { initialState, reduce } from "../state/reducer";
import { WorkspaceStore } from "../state/workspaceStore";
import { testHost } from "../testing/testHost";
import { closeSession, closeWithBranch, closeWithWorktree } from "./closeAgent";

const sessions = new SessionClient(testHost().link);

const worktree = { repo: "/game", path: "/game/.vexlor/worktrees/codex-1", branch: "vexlor/codex-1", base: "main" };

function storeWithAgent(withWorktree = true) {
  return new WorkspaceStore(
    reduce(initialState("/game"), {
      type: "addAgent",
      id: "a",
      provider: "codex",
      task: "ui",
      assignment: "menus",
      live: withWorktree ? { command: "codex", cwd: worktree.path, worktree } : { command: "codex", cwd: "/game" },
    }),
  );
}

describe("closing an agent", () => {
  it("closes the session and keeps the worktree and branch", () => {
    const store = storeWithAgent();
    const agent = store.getState().agents[0];
    expect(closeSession(agent, store.dispatch, sessions)).toBe("Codex #1 closed. Its worktree and branch are kept");
    expect(store.getState().agents).toEqual([]);
  });

  it("removes the worktree, or keeps the agent and answers the host's refusal", async () => {
    const host = testHost();
    host.failing.set("worktree_remove", "uncommitted changes");
    const store = storeWithAgent();
    const agent = store.getState().agents[0];
    expect(await closeWithWorktree(hostCommands(host.link), agent, store.dispatch, false, sessions)).toEqual({
      ok: false,
      error: "uncommitted changes",
    });
    expect(store.getState().agents).toHaveLength(1);
    host.failing.clear();
    expect(await closeWithWorktree(hostCommands(host.link), agent, store.dispatch, true, sessions)).toEqual({
      ok: true,
      value: "Worktree removed. Branch vexlor/codex-1 is kept",
    });
    expect(host.sent("worktree_remove")[1]).toEqual({
      repo: "/game",
      path: worktree.path,
      force: true,
      agent: "codex#1",
    });
    expect(store.getState().agents).toEqual([]);
  });

  it("deletes the branch against the checked-out one, confirmed after a refusal", async () => {
    const host = testHost();
    const invoke = host.link.invoke;
    host.link.invoke = (cmd, args) =>
      cmd === "git_repo_status" ? (void invoke(cmd, args), Promise.resolve({ branch: "main" })) : invoke(cmd, args);
    const store = storeWithAgent();
    const agent = store.getState().agents[0];
    const result = await closeWithBranch(hostCommands(host.link), agent, store.dispatch, true, sessions);
    expect(result).toEqual({ ok: true, value: "Worktree and branch vexlor/codex-1 removed" });
    expect(host.sent("git_branch_delete")).toEqual([
      { repo: "/game", branch: "vexlor/codex-1", base: "main", worktree: worktree.path, force: true, confirm: true },
    ]);
  });
});
