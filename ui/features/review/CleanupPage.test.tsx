// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { WorkspaceStore } from "../../state/workspaceStore";
import { initialState, reduce } from "../../state/reducer";
import { CleanupPage } from "./CleanupPage";
import { buttonNamed, harness, settle, type Harness } from "../../testing/viewHarness";

let h: Harness;

const used = "/game/.vexlor/worktrees/claude-code-1";
const left = "/game/.vexlor/worktrees/codex-1";

async function open() {
  const s = reduce(initialState("/game"), {
    type: "addAgent",
    id: "a",
    provider: "claude",
    task: "scripting",
    assignment: "Shop",
    live: {
      command: "claude",
      cwd: used,
      worktree: { repo: "/game", path: used, branch: "vexlor/claude-code-1", base: "x" },
    },
  });
  h.render(new WorkspaceStore(s), <CleanupPage />);
  h.sent("git_repo_status")[0].resolve({ git_installed: true, is_repo: true, root: "/game", branch: "main" });
  await settle();
  await settle();
}

const list = {
  worktrees: [{ path: left, branch: "vexlor/codex-1", changes: 0, unsaved_commits: 2 }],
  branches: [{ branch: "vexlor/old", merged: "content", worktree: null }],
  stale: [],
};

beforeEach(() => {
  h = harness();
});
afterEach(() => h.unmount());

describe("CleanupPage", () => {
  it("leaves out every listed agent's worktree and removes unsaved work only on a second press", async () => {
    await open();
    expect(h.sent("git_cleanup_list")[0].args).toEqual({ repo: "/game", base: "main", in_use: [used] });
    h.sent("git_cleanup_list")[0].resolve(list);
    await settle();
    expect(document.body.textContent).toContain("2 commits not merged or pushed");

    act(() => buttonNamed(`Remove ${left}`).click());
    expect(h.sent("git_branch_delete")[0].args).toEqual({
      repo: "/game",
      branch: "vexlor/codex-1",
      base: "main",
      worktree: left,
    });
    const lost = "2 commits on vexlor/codex-1 would be lost: they are neither merged into main nor pushed";
    h.sent("git_branch_delete")[0].reject(lost);
    await settle();
    // The list is read again after every removal, answered or refused.
    h.sent("git_repo_status")[1].resolve({ git_installed: true, is_repo: true, root: "/game", branch: "main" });
    await settle();
    await settle();
    h.sent("git_cleanup_list")[1].resolve(list);
    await settle();
    expect(document.body.textContent).toContain(lost);

    act(() => buttonNamed(`Remove anyway ${left}`).click());
    expect(h.sent("git_branch_delete")[1].args).toMatchObject({ confirm: true, force: true });
  });

  it("deletes a branch already in the base with one press", async () => {
    await open();
    h.sent("git_cleanup_list")[0].resolve(list);
    await settle();
    expect(document.body.textContent).toContain("its changes are in the base (squashed or rebased)");
    act(() => buttonNamed("Delete vexlor/old").click());
    expect(h.sent("git_branch_delete")[0].args).toEqual({ repo: "/game", branch: "vexlor/old", base: "main" });
    h.sent("git_branch_delete")[0].resolve(null);
    await settle();
    expect(document.querySelector("[role=status]")?.textContent).toBe("Deleted vexlor/old");
  });
});
