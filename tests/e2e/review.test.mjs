// Reviewing an agent's branch against the real host, a stand-in agent that edits and commits in its
// worktree, and real git: the counts, the diff, a commit of the rest and a merge into main.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startHost, launchBrowser, openSavedProject, tempDir, writeTool } from "./harness.mjs";

const identity = {
  GIT_AUTHOR_NAME: "T",
  GIT_AUTHOR_EMAIL: "t@example.com",
  GIT_COMMITTER_NAME: "T",
  GIT_COMMITTER_EMAIL: "t@example.com",
};

let host;
let browser;
let tools;

// Changes one line of Main.luau and commits it, then leaves a new file uncommitted, then idles.
const agentScript = `#!/bin/sh
if [ "$1" = "--version" ]; then echo "2.0.14 (Claude Code)"; exit 0; fi
sed -i 's/local speed = 16/local speed = 24/' src/Main.luau
git commit -q -am "Raise the walk speed"
printf 'speed: 24\\nsprint: true\\n' > notes.yaml
echo "claude edited the files"
while true; do sleep 0.3; done
`;

function git(cwd, ...args) {
  return execFileSync("git", args, {
    cwd,
    encoding: "utf8",
    env: { ...process.env, ...identity, GIT_CONFIG_NOSYSTEM: "1" },
  }).trim();
}

function repository() {
  const dir = tempDir("vexlor-repo-");
  git(dir, "init", "-q", "-b", "main");
  mkdirSync(join(dir, "src"));
  writeFileSync(join(dir, "src", "Main.luau"), "local speed = 16\nprint(speed)\nreturn speed\n");
  git(dir, "add", ".");
  git(dir, "commit", "-q", "-m", "first");
  return dir;
}

before(async () => {
  tools = tempDir("vexlor-tools-");
  writeTool(tools, "claude", agentScript);
  host = await startHost({ tools, env: identity });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(tools, { recursive: true, force: true });
});

async function waitFor(check, what) {
  for (let i = 0; i < 100; i++) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

test("an agent's edits go from the review to a commit on main", async () => {
  const repo = repository();
  const page = await openSavedProject(browser, host, repo);
  const agents = page.getByRole("region", { name: "Agent swarm" });
  await agents.getByRole("button", { name: "new agent", exact: true }).click();
  const d = page.getByRole("dialog");
  await d.getByLabel("Assignment").fill("Make the player faster");
  await d.getByRole("checkbox").waitFor();
  await d.getByRole("button", { name: /^Start / }).click();
  await d.waitFor({ state: "detached" });

  const worktree = join(repo, ".vexlor", "worktrees", "claude-code-1");
  await waitFor(() => {
    try {
      return readFileSync(join(worktree, "notes.yaml"), "utf8").includes("sprint");
    } catch {
      return false;
    }
  }, "the stand-in agent's edits");

  const row = agents.getByRole("listitem").filter({ hasText: "claude-code#1" });
  await row.hover();
  await row.getByRole("button", { name: "Review claude-code#1" }).click();
  const review = page.getByRole("dialog", { name: "Review claude-code#1" });

  const committed = review.getByRole("list", { name: "Committed on the branch" });
  await committed
    .getByRole("button", { name: /src\/Main\.luau/ })
    .getByText("+1 -1")
    .waitFor();
  const untracked = review.getByRole("list", { name: "Untracked" });
  await untracked.getByText("+2 -0").waitFor();
  await review.getByRole("list", { name: "Commits" }).getByText("Raise the walk speed").waitFor();

  // The diff shows the new line and, side by side, the old one beside it.
  const diff = review.getByRole("document", { name: "Diff of src/Main.luau" });
  await diff.getByText("local speed = 24").waitFor();
  await review.getByRole("button", { name: "Side by side" }).click();
  await review.locator("[data-diff='split']").getByText("local speed = 16").waitFor();

  const message = review.getByLabel("Commit message");
  assert.equal(await message.inputValue(), "Make the player faster");
  await review.getByRole("button", { name: "Commit", exact: true }).click();
  await review.getByRole("status").filter({ hasNotText: "Committing" }).waitFor();
  await untracked.waitFor({ state: "detached" });
  assert.equal(git(worktree, "log", "-1", "--format=%s"), "Make the player faster");
  assert.equal(git(worktree, "status", "--porcelain"), "");

  await review.getByLabel("Merge method").selectOption("merge");
  await review.getByRole("button", { name: "Merge into main" }).click();
  await waitFor(() => git(repo, "log", "main", "--format=%s").includes("Make the player faster"), "the merge");
  const log = git(repo, "log", "main", "--format=%s").split("\n");
  assert.deepEqual(log.slice(1).sort(), ["Make the player faster", "Raise the walk speed", "first"].sort());
  // A merge commit on top: two parents.
  assert.equal(git(repo, "rev-list", "--parents", "-1", "main").split(" ").length, 3);
  assert.equal(readFileSync(join(repo, "src", "Main.luau"), "utf8").split("\n")[0], "local speed = 24");
  assert.equal(readFileSync(join(repo, "notes.yaml"), "utf8"), "speed: 24\nsprint: true\n");
  assert.equal(git(repo, "status", "--porcelain"), "");

  assert.deepEqual(page.errors, []);
  await page.context().close();
  rmSync(repo, { recursive: true, force: true });
});
