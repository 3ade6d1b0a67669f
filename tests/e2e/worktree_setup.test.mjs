// A project file readies an agent's worktree, and the assignment reaches the agent as its first
// instruction: the real host, a real repository and a stand-in agent tool.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { startHost, launchBrowser, openSavedProject, tempDir, writeTool, pressStart } from "./harness.mjs";

let host;
let browser;
let tools;

// Qwen Code's stand-in writes down its arguments, one a line, and the variables it was given.
const qwen = `#!/bin/sh
if [ "$1" = "--version" ]; then echo "0.15.10"; exit 0; fi
printf '%s\\n' "$@" > args.txt
env | grep '^VEXLOR_' | sort > env.txt
while true; do echo "qwen working"; sleep 0.3; done
`;

function git(cwd, ...args) {
  return execFileSync("git", args, { cwd, encoding: "utf8", env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1" } }).trim();
}

before(async () => {
  tools = tempDir("vexlor-tools-");
  writeTool(tools, "qwen", qwen);
  host = await startHost({ tools });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(tools, { recursive: true, force: true });
});

test("the project file copies .env, runs setup and gives ports; the assignment is the first instruction", async () => {
  const repo = tempDir("vexlor-repo-");
  git(repo, "init", "-q", "-b", "main");
  writeFileSync(join(repo, ".gitignore"), ".env\n");
  writeFileSync(
    join(repo, ".vexlor.json"),
    JSON.stringify({ copy: [".env"], setup: ['echo "set up for $VEXLOR_AGENT" > setup.txt'], ports: 2 }),
  );
  git(repo, "add", "-A");
  git(repo, "-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-q", "-m", "first");
  writeFileSync(join(repo, ".env"), "TOKEN=secret\n");

  const page = await openSavedProject(browser, host, repo);
  const pane = page.getByRole("region", { name: "Agent swarm" });
  await pane.getByRole("button", { name: "new agent", exact: true }).click();
  const d = page.getByRole("dialog");
  await d.getByRole("radio", { name: /Qwen Code/ }).click();
  await d.getByRole("checkbox", { name: /^Own worktree/ }).waitFor();
  const assignment = `Fix "pets" in O'Hare's  shop; $(touch pwned) *`;
  await d.getByLabel("Assignment", { exact: true }).fill(assignment);
  await d.getByRole("checkbox", { name: "Send the assignment as the first instruction" }).check();
  await pressStart(d, { trust: true });

  const worktree = join(repo, ".vexlor", "worktrees", "qwen-code-1");
  const args = join(worktree, "args.txt");
  for (let i = 0; i < 100 && !existsSync(args); i++) await page.waitForTimeout(100);
  await page.waitForTimeout(200);
  assert.equal(readFileSync(args, "utf8"), `-i=${assignment}\n`);
  assert.equal(existsSync(join(worktree, "pwned")), false);
  assert.equal(readFileSync(join(worktree, ".env"), "utf8"), "TOKEN=secret\n");
  assert.equal(readFileSync(join(worktree, "setup.txt"), "utf8"), "set up for qwen-code#1\n");
  const env = Object.fromEntries(
    readFileSync(join(worktree, "env.txt"), "utf8")
      .trim()
      .split("\n")
      .map((line) => line.split(/=(.*)/s).slice(0, 2)),
  );
  assert.equal(env.VEXLOR_AGENT, "qwen-code#1");
  assert.equal(env.VEXLOR_ROOT, git(repo, "rev-parse", "--show-toplevel"));
  assert.equal(env.VEXLOR_WORKTREE, worktree);
  assert.equal(env.VEXLOR_BRANCH, "vexlor/qwen-code-1");
  assert.equal(env.VEXLOR_PORT_COUNT, "2");
  assert.match(env.VEXLOR_PORT, /^\d+$/);

  // The tick box is remembered for the next agent.
  await pane.getByRole("button", { name: "new agent", exact: true }).click();
  const remembered = d.getByRole("checkbox", { name: "Send the assignment as the first instruction" });
  for (let i = 0; i < 50 && !(await remembered.isChecked()); i++) await page.waitForTimeout(100);
  assert.equal(await remembered.isChecked(), true);
  assert.deepEqual(page.errors, []);
  await page.context().close();
  rmSync(repo, { recursive: true, force: true });
});
