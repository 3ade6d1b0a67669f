// Reviewing an agent's branch against the real host, a stand-in agent that edits and commits in its
// worktree, and real git: the counts, the diff, a commit of the rest and a merge into main.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startHost, launchBrowser, openSavedProject, tempDir, writeTool, gitIdentity, pressStart } from "./harness.mjs";

const identity = gitIdentity;

let host;
let browser;
let tools;

// Changes one line of Main.luau and commits it, leaves a new file uncommitted, turns bracketed
// paste on, and keeps what is typed into it in typed-<worktree> beside itself.
const agentScript = `#!/bin/sh
if [ "$1" = "--version" ]; then echo "2.0.14 (Claude Code)"; exit 0; fi
here=$(dirname "$0")
sed -i 's/local speed = 16/local speed = 24/' src/Main.luau
git commit -q -am "Raise the walk speed"
printf 'speed: 24\\nsprint: true\\n' > notes.yaml
printf '\\033[?2004h'
echo "claude edited the files"
exec cat >> "$here/typed-$(basename "$PWD")"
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

const swarm = (page) => page.getByRole("region", { name: "Agent swarm" });

// Starts the stand-in in its own worktree and waits until it has made its edits.
async function startAgent(page, repo, assignment) {
  await swarm(page).getByRole("button", { name: "new agent", exact: true }).click();
  const d = page.getByRole("dialog");
  await d.getByLabel("Assignment", { exact: true }).fill(assignment);
  await d.getByRole("checkbox", { name: /^Own worktree/ }).waitFor();
  await pressStart(d);
  const worktree = join(repo, ".vexlor", "worktrees", "claude-code-1");
  await waitFor(() => {
    try {
      return readFileSync(join(worktree, "notes.yaml"), "utf8").includes("sprint");
    } catch {
      return false;
    }
  }, "the stand-in agent's edits");
  return worktree;
}

// From the agent's row, or from the header of its terminal.
async function openReview(page, via = "row") {
  const row = swarm(page).getByRole("listitem").filter({ hasText: "claude-code#1" });
  await row.hover();
  if (via === "row") {
    await row.getByRole("button", { name: "Review claude-code#1" }).click();
  } else {
    await row.getByRole("button", { name: "Open terminal" }).click();
    await page.locator(".meta-line").getByRole("button", { name: "Review claude-code#1" }).click();
  }
  return page.getByRole("dialog", { name: "Review claude-code#1" });
}

const typed = () => {
  try {
    return readFileSync(join(tools, "typed-claude-code-1"), "utf8");
  } catch {
    return "";
  }
};

test("an agent's edits go from the review to a commit on main, and the clean-up removes the merged worktree", async () => {
  const repo = repository();
  const page = await openSavedProject(browser, host, repo);
  const worktree = await startAgent(page, repo, "Make the player faster");
  // The row counts the uncommitted file and the lines against main.
  await swarm(page)
    .getByRole("listitem")
    .getByText(/^1 change \+3 -1$/)
    .waitFor();
  const review = await openReview(page);

  const committed = review.getByRole("list", { name: "Committed on the branch" });
  await committed
    .getByRole("button", { name: /src\/Main\.luau/ })
    .getByText("+1 -1")
    .waitFor();
  const untracked = review.getByRole("list", { name: "Untracked" });
  await untracked.getByText("+2 -0").waitFor();
  await review.getByRole("list", { name: "Commits" }).getByText("Raise the walk speed").waitFor();

  // The diff shows the new line with Luau highlighting and, side by side, the old one beside it.
  const diff = review.getByRole("document", { name: "Diff of src/Main.luau" });
  await diff.getByText("local speed = 24").waitFor();
  await diff
    .locator(".cm-line span", { hasText: /^local$/ })
    .first()
    .waitFor();
  await review.getByRole("button", { name: "Side by side" }).click();
  await review.locator("[data-diff='split']").getByText("local speed = 16").waitFor();

  const message = review.getByLabel("Commit message");
  assert.equal(await message.inputValue(), "Make the player faster");
  await review.getByRole("button", { name: "Commit", exact: true }).click();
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
  await page.keyboard.press("Escape");

  // Closed, the agent leaves its worktree behind; merged, the clean-up removes it without asking again.
  const row = swarm(page).getByRole("listitem").filter({ hasText: "claude-code#1" });
  await row.hover();
  await row.getByRole("button", { name: "Configure", exact: true }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Close session" }).click();
  await page.locator(".project-btn").click();
  await page.getByRole("menuitem", { name: "Clean up worktrees..." }).click();
  const unused = page.getByRole("list", { name: "Worktrees no agent uses" });
  await unused.getByText(worktree).waitFor();
  await page.getByRole("list", { name: "Merged branches" }).getByText("vexlor/claude-code-1").waitFor();
  await unused.getByRole("button", { name: `Remove ${worktree}` }).click();
  await page.getByRole("status").getByText("Removed claude-code-1 and vexlor/claude-code-1").waitFor();
  assert.equal(git(repo, "branch", "--list", "vexlor/*"), "");
  assert.equal(existsSync(worktree), false);

  assert.deepEqual(page.errors, []);
  await page.context().close();
  rmSync(repo, { recursive: true, force: true });
});

test("a conflicting squash leaves main as it was, names the file, and the agent gets the conflict and comments", async () => {
  const repo = repository();
  const page = await openSavedProject(browser, host, repo);
  const worktree = await startAgent(page, repo, "Make the player faster");
  writeFileSync(join(repo, "src", "Main.luau"), "local speed = 20\nprint(speed)\nreturn speed\n");
  git(repo, "commit", "-q", "-am", "Speed 20 on main");
  const before = [git(repo, "rev-parse", "HEAD"), git(repo, "status", "--porcelain")];
  const review = await openReview(page, "header");
  const status = review.getByRole("status");

  // Uncommitted work in the worktree is refused with the host's own words.
  await review.getByLabel("Merge method").selectOption("squash");
  await review.getByRole("button", { name: "Merge into main" }).click();
  await status.getByText(/the agent's worktree has uncommitted changes in 1 file/).waitFor();
  await review.getByRole("button", { name: "Commit first" }).click();
  await review.getByRole("list", { name: "Untracked" }).waitFor({ state: "detached" });
  assert.equal(git(worktree, "status", "--porcelain"), "");

  await review.getByRole("button", { name: "Merge into main" }).click();
  await review.getByText("Conflicts in src/Main.luau. main was left as it was.").waitFor();
  assert.deepEqual([git(repo, "rev-parse", "HEAD"), git(repo, "status", "--porcelain")], before);
  assert.equal(readFileSync(join(repo, "src", "Main.luau"), "utf8").split("\n")[0], "local speed = 20");

  await review.getByRole("button", { name: "Ask the agent to resolve the conflict" }).click();
  await waitFor(() => typed().includes("conflicts in: src/Main.luau."), "the conflict message in the terminal");
  assert.ok(typed().startsWith("\x1b[200~Merging vexlor/claude-code-1 into main conflicts in: src/Main.luau.\n"));

  // A comment on the first line of the selected file's diff.
  await review.getByRole("button", { name: /src\/Main\.luau/ }).click();
  const diff = review.getByRole("document", { name: "Diff of src/Main.luau" });
  await diff.getByText("local speed = 24").click();
  await page.keyboard.press("Home");
  await page.keyboard.press("Shift+End");
  await review.getByText("Lines 1", { exact: true }).waitFor();
  await review.getByLabel("Comment", { exact: true }).fill("Keep 16 as the default");
  await review.getByRole("button", { name: "Add comment" }).click();
  await review.getByRole("button", { name: "Send to agent" }).click();
  await waitFor(() => typed().includes("Keep 16"), "the comments in the terminal");
  assert.ok(
    typed().endsWith("\x1b[200~Review comments on your changes:\n- src/Main.luau:1: Keep 16 as the default\x1b[201~\n"),
  );

  assert.deepEqual(page.errors, []);
  await page.context().close();
  rmSync(repo, { recursive: true, force: true });
});

const landings = [
  {
    method: "squash",
    // One new commit on main with one parent.
    check: (repo) => assert.equal(git(repo, "rev-list", "--parents", "-1", "main").split(" ").length, 2),
    count: 2,
  },
  {
    method: "rebase",
    check: (repo) =>
      assert.deepEqual(git(repo, "log", "main", "--format=%s").split("\n"), [
        "Make the player faster",
        "Raise the walk speed",
        "first",
      ]),
    count: 3,
  },
];

for (const { method, check, count } of landings) {
  test(`a ${method} lands the work on main; push and pull request go to the remote`, async () => {
    const repo = repository();
    const bare = tempDir("vexlor-remote-");
    git(bare, "init", "-q", "--bare");
    // The remote reads as GitHub, so the compare page is known, while pushes go to the local copy.
    git(repo, "remote", "add", "origin", "https://github.com/acme/game.git");
    git(repo, "config", `url.${bare}.pushInsteadOf`, "https://github.com/acme/game.git");
    const page = await openSavedProject(browser, host, repo);
    await page.context().route("https://github.com/**", (route) => route.fulfill({ body: "compare page" }));
    await startAgent(page, repo, "Make the player faster");
    const review = await openReview(page);
    await review.getByRole("button", { name: "Commit", exact: true }).click();
    await review.getByRole("list", { name: "Untracked" }).waitFor({ state: "detached" });

    await review.getByRole("button", { name: "Push" }).click();
    await review.getByRole("status").getByText("pushed vexlor/claude-code-1 to origin").waitFor();
    assert.equal(git(bare, "log", "-1", "--format=%s", "vexlor/claude-code-1"), "Make the player faster");

    const opened = page.context().waitForEvent("page");
    await review.getByRole("button", { name: "Open pull request" }).click();
    const tab = await opened;
    await tab.waitForLoadState();
    assert.equal(tab.url(), "https://github.com/acme/game/compare/main...vexlor/claude-code-1?expand=1");
    await tab.close();

    await review.getByLabel("Merge method").selectOption(method);
    await review.getByRole("button", { name: "Merge into main" }).click();
    await waitFor(() => git(repo, "rev-list", "--count", "main") === String(count), `the ${method}`);
    check(repo);
    assert.equal(readFileSync(join(repo, "src", "Main.luau"), "utf8").split("\n")[0], "local speed = 24");
    assert.equal(readFileSync(join(repo, "notes.yaml"), "utf8"), "speed: 24\nsprint: true\n");
    assert.equal(git(repo, "status", "--porcelain"), "");

    assert.deepEqual(page.errors, []);
    await page.context().close();
    rmSync(repo, { recursive: true, force: true });
    rmSync(bare, { recursive: true, force: true });
  });
}
