// The project's checks against the real host with a real checker from npm (StyLua): failing on the
// agent's worktree, then passing once the agent's turn has fixed the file.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { startHost, launchBrowser, openSavedProject, tempDir, writeTool, gitIdentity, pressStart } from "./harness.mjs";

let host;
let browser;
let tools;

const stylua = resolve("node_modules/.bin/stylua");

before(async () => {
  tools = tempDir("vexlor-tools-");
  writeTool(
    tools,
    "claude",
    `#!/bin/sh
if [ "$1" = "--version" ]; then echo "claude 1.0.0"; exit 0; fi
while IFS= read -r line; do echo "heard: $line"; done
`,
  );
  symlinkSync(stylua, join(tools, "stylua"));
  host = await startHost({
    tools,
    env: gitIdentity,
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(tools, { recursive: true, force: true });
});

function git(cwd, ...args) {
  return execFileSync("git", args, { cwd, encoding: "utf8", env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1" } }).trim();
}

const pane = (page) => page.getByRole("region", { name: "Agent swarm" });

test("StyLua fails on the agent's worktree, the failure reaches the agent, and passes after its fix", async () => {
  const repo = tempDir("vexlor-repo-");
  git(repo, "init", "-q", "-b", "main");
  mkdirSync(join(repo, "src"));
  writeFileSync(join(repo, "src", "init.luau"), "local x=1\nreturn   x\n");
  writeFileSync(join(repo, ".vexlor.json"), JSON.stringify({ checks: ["stylua --check src"] }));
  git(repo, "add", ".");
  git(repo, "commit", "-q", "-m", "first");

  const page = await openSavedProject(browser, host, repo);
  await pane(page).waitFor();
  await pane(page).getByRole("button", { name: "new agent", exact: true }).click();
  const d = page.getByRole("dialog");
  await d.getByRole("checkbox", { name: /^Own worktree/ }).waitFor();
  await pressStart(d, { trust: true });

  const row = pane(page)
    .getByRole("listitem")
    .filter({ has: page.getByRole("button", { name: /^Claude Code #1,/ }) });
  await row.hover();
  await row.getByRole("button", { name: "Run checks", exact: true }).click();
  const failed = row.getByRole("button", { name: "checks failed" });
  await failed.waitFor();
  const failures = await failed.getAttribute("title");
  assert.match(failures, /^\$ stylua --check src\n/);
  assert.match(failures, /local x=1/);

  await row.getByRole("button", { name: "Send to agent" }).click();
  await row.getByText(/heard: ./).waitFor();

  // The agent's turn: the file is formatted in its worktree.
  const worktree = join(repo, ".vexlor", "worktrees", "claude-code-1");
  writeFileSync(join(worktree, "src", "init.luau"), "local x = 1\nreturn x\n");
  await failed.click();
  await row.getByRole("button", { name: "checks ok" }).waitFor();

  assert.deepEqual(page.errors, []);
  await page.context().close();
  rmSync(repo, { recursive: true, force: true });
});
