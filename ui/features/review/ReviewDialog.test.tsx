// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { WorkspaceStore } from "../../state/workspaceStore";
import { initialState, reduce } from "../../state/reducer";
import type { Review } from "../../host/commands";
import { ReviewDialog } from "./ReviewDialog";
import { buttonNamed, harness, settle, type Harness } from "../../testing/viewHarness";

let h: Harness;

const worktree = {
  repo: "/game",
  path: "/game/.vexlor/worktrees/claude-code-1",
  branch: "vexlor/claude-code-1",
  base: "abc",
};

const answer: Review = {
  root: worktree.path,
  branch: worktree.branch,
  base: "main",
  fork_point: "f",
  head: "h",
  commits: [{ sha: "1", short: "1111111", author: "T", time: "", subject: "Raise the walk speed", body: "" }],
  committed: [{ path: "src/Main.luau", old_path: null, state: "modified", added: 1, removed: 1, binary: false }],
  staged: [],
  unstaged: [{ path: "src/New.luau", old_path: "src/Old.luau", state: "renamed", added: 2, removed: 0, binary: false }],
  untracked: [{ path: "icon.png", old_path: null, state: "untracked", added: 0, removed: 0, binary: true }],
  added: 3,
  removed: 1,
};

async function open(): Promise<WorkspaceStore> {
  // Stopped: nothing can be typed into its terminal.
  let s = reduce(initialState("/game"), {
    type: "addAgent",
    id: "a",
    provider: "claude",
    task: "scripting",
    assignment: "Make the player faster\nand add a sprint key",
    live: { command: "claude", cwd: worktree.path, worktree },
  });
  s = reduce(s, { type: "selectAgent", id: "a" });
  const store = new WorkspaceStore(s);
  h.render(store, <ReviewDialog open onClose={() => undefined} />);
  h.sent("git_repo_status")[0].resolve({ git_installed: true, is_repo: true, root: "/game", branch: "main" });
  await settle();
  h.sent("git_review")[0].resolve(answer);
  await settle();
  return store;
}

const text = () => document.querySelector(".dialog")?.textContent ?? "";
const status = () => document.querySelector(".rv-notice")?.textContent ?? "";

beforeEach(() => {
  h = harness();
});
afterEach(() => h.unmount());

describe("ReviewDialog", () => {
  it("reads the branch against the base the main checkout has out, with renames and binaries named so", async () => {
    await open();
    expect(h.sent("git_review")[0].args).toEqual({ path: worktree.path, base: "main" });
    expect(text()).toContain("src/Old.luau → src/New.luau");
    expect(text()).toContain("binary");
    expect(text()).toContain("Raise the walk speed");
    expect(buttonNamed("Merge into main")).toBeTruthy();
  });

  it.each([
    [{ binary: true, too_large: false }, "Binary files have no line diff."],
    [{ binary: false, too_large: true }, "One side is over 1024 KB, so the diff is not shown."],
  ])("says so instead of showing a diff for %j", async (kind, said) => {
    await open();
    expect(h.sent("git_file_diff")[0].args).toEqual({
      path: worktree.path,
      base: "main",
      file: "src/Main.luau",
      area: "committed",
    });
    h.sent("git_file_diff")[0].resolve({
      path: "src/Main.luau",
      old_path: null,
      area: "committed",
      old_text: null,
      new_text: null,
      old_size: 10,
      new_size: 2 << 20,
      limit: 1 << 20,
      ...kind,
    });
    await settle();
    expect(text()).toContain(said);
    expect(document.querySelector(".code-view")).toBeNull();
  });

  it("discards a file only after a confirm that names it, sending both paths of a rename", async () => {
    await open();
    act(() => buttonNamed("Discard src/New.luau").click());
    expect(text()).toContain("Discard all changes to src/New.luau?");
    act(() => buttonNamed("Keep it").click());
    expect(h.sent("git_discard")).toEqual([]);
    act(() => buttonNamed("Discard src/New.luau").click());
    act(() => buttonNamed("Yes, discard").click());
    expect(h.sent("git_discard").map((c) => c.args)).toEqual([
      { path: worktree.path, file: "src/New.luau", old_path: "src/Old.luau" },
    ]);
  });

  it("commits the ticked files with the assignment's first line, and shows the host's refusal as it is", async () => {
    await open();
    const box = document.querySelector<HTMLInputElement>("input[aria-label='Include src/New.luau in the commit']")!;
    act(() => box.click());
    act(() => buttonNamed("Commit 1 ticked").click());
    expect(h.sent("git_commit")[0].args).toEqual({
      path: worktree.path,
      message: "Make the player faster",
      files: ["src/Old.luau", "src/New.luau"],
    });
    h.sent("git_commit")[0].reject("nothing to commit: the files have no changes");
    await settle();
    expect(status()).toBe("nothing to commit: the files have no changes");
  });

  it("names the conflicting files and will not type into a stopped agent", async () => {
    await open();
    act(() => buttonNamed("Merge into main").click());
    expect(h.sent("git_merge")[0].args).toMatchObject({ repo: "/game", branch: worktree.branch, method: "merge" });
    h.sent("git_merge")[0].resolve({
      merged: false,
      method: "merge",
      commit: null,
      text: "the merge conflicts in 2 files; main is unchanged",
      conflicts: ["a.lua", "b.lua"],
    });
    await settle();
    expect(text()).toContain("Conflicts in a.lua, b.lua. main was left as it was.");
    act(() => buttonNamed("Ask the agent to resolve the conflict").click());
    expect(status()).toBe("claude-code#1 is not running: start its session first");
    expect(h.sent("pty_write")).toEqual([]);
  });
});
