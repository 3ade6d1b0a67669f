// The agent list, the new agent dialog and the session settings against the real host, real
// terminal sessions of stand-in tools and a real git repository.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, writeFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import {
  startHost,
  launchBrowser,
  openSavedProject,
  tempDir,
  writeTool,
  gitIdentity,
  folderChecked,
  pressStart,
} from "./harness.mjs";

let host;
let browser;
let tools;

// Prints its version for --version; otherwise a line every 300 ms. When the file named by
// <tool>.exit beside it exists, it prints one line and exits with the code the file holds.
function standIn(name, version) {
  return `#!/bin/sh
if [ "$1" = "--version" ]; then echo "${version}"; exit 0; fi
here=$(dirname "$0")
if [ -f "$here/${name}.exit" ]; then echo "${name} giving up"; sleep 0.3; exit $(cat "$here/${name}.exit"); fi
n=0
while true; do n=$((n+1)); echo "${name} tick $n"; sleep 0.3; done
`;
}

function git(cwd, ...args) {
  return execFileSync("git", args, { cwd, encoding: "utf8", env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1" } }).trim();
}

function hasBranch(repo, branch) {
  try {
    git(repo, "rev-parse", "--verify", "--quiet", `refs/heads/${branch}`);
    return true;
  } catch {
    return false;
  }
}

function repository() {
  const dir = tempDir("vexlor-repo-");
  git(dir, "init", "-q", "-b", "main");
  git(dir, "-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-q", "--allow-empty", "-m", "first");
  return dir;
}

before(async () => {
  tools = tempDir("vexlor-tools-");
  writeTool(tools, "claude", standIn("claude", "2.0.14 (Claude Code)"));
  writeTool(tools, "codex", standIn("codex", "codex-cli 0.46.0"));
  writeTool(tools, "gemini", standIn("gemini", "0.9.0"));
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

// A page already in the workspace of `dir`.
async function workspace(dir) {
  const page = await openSavedProject(browser, host, dir);
  await pane(page).waitFor();
  return page;
}

const pane = (page) => page.getByRole("region", { name: "Agent swarm" });
const rows = (page) => pane(page).getByRole("list", { name: "Agent sessions" }).getByRole("listitem");
const row = (page, name) => rows(page).filter({ has: page.getByRole("button", { name: new RegExp(`^${name},`) }) });
const dialog = (page) => page.getByRole("dialog");

// A row shows its actions while hovered (or selected), as a person would reach them.
async function rowAction(page, name, action) {
  const r = row(page, name);
  await r.hover();
  await r.getByRole("button", { name: action, exact: true }).click();
}

async function newAgent(page, { provider = "Claude Code", folder, worktree = true, assignment } = {}) {
  await pane(page).getByRole("button", { name: "new agent", exact: true }).click();
  const d = dialog(page);
  await d.getByRole("radio", { name: new RegExp(provider) }).click();
  if (folder !== undefined) await d.getByLabel("Project folder").fill(folder);
  if (assignment) await d.getByLabel("Assignment", { exact: true }).fill(assignment);
  const box = d.getByRole("checkbox", { name: /^Own worktree/ });
  if (!worktree && (await box.count())) await box.uncheck();
  if (worktree) await box.waitFor();
  await pressStart(d);
}

async function finish(page) {
  assert.deepEqual(page.errors, []);
  await page.context().close();
}

test("an agent starts in its own worktree, follows its output, stops and restarts", async () => {
  const repo = repository();
  const page = await workspace(repo);
  await pane(page).getByText("No agents yet").waitFor();

  await pane(page).getByRole("button", { name: "new agent", exact: true }).click();
  const d = dialog(page);
  await d.getByText("2.0.14 (Claude Code)").waitFor();
  await d.getByText("Own worktree on branch vexlor/claude-code-1").waitFor();
  await folderChecked(d);
  await d.getByRole("button", { name: "Start Claude Code #1" }).click();
  await page.getByText("Starting claude on branch vexlor/claude-code-1").waitFor();

  const agent = row(page, "Claude Code #1");
  await agent.getByRole("button", { name: "Claude Code #1, Scripting, working" }).waitFor();
  await agent.getByText("live", { exact: true }).waitFor();
  await agent.getByText(/claude tick \d+/).waitFor();
  assert.ok(existsSync(join(repo, ".vexlor", "worktrees", "claude-code-1")));
  assert.ok(hasBranch(repo, "vexlor/claude-code-1"));
  assert.equal(await agent.getByRole("button", { name: "Real sessions can't be paused" }).isDisabled(), true);

  await rowAction(page, "Claude Code #1", "Stop");
  await agent.getByText("stopped", { exact: true }).waitFor();
  await agent.getByText("stopped by you").waitFor();
  await agent.getByRole("button", { name: "Claude Code #1, Scripting, idle" }).waitFor();

  await rowAction(page, "Claude Code #1", "Restart session");
  await agent.getByText("live", { exact: true }).waitFor();
  await agent.getByText(/claude tick \d+/).waitFor();
  await finish(page);
  rmSync(repo, { recursive: true, force: true });
});

test("a folder without git is set up on request and then offers its own worktree", async () => {
  const project = repository();
  const plain = tempDir("vexlor-plain-");
  const page = await workspace(project);
  await pane(page).getByRole("button", { name: "new agent", exact: true }).click();
  const d = dialog(page);
  await d.getByLabel("Project folder").fill(plain);
  await d.getByRole("button", { name: "Set up git here" }).click();
  await page.getByText("Git is set up in this folder").waitFor();
  await d.getByText("Own worktree on branch vexlor/claude-code-1").waitFor();
  assert.ok(existsSync(join(plain, ".git")));
  await finish(page);
  rmSync(project, { recursive: true, force: true });
  rmSync(plain, { recursive: true, force: true });
});

test("a tool that exits with code 3 leaves an error row that offers a restart", async () => {
  const repo = repository();
  writeFileSync(join(tools, "codex.exit"), "3");
  try {
    const page = await workspace(repo);
    await newAgent(page, { provider: "Codex", worktree: false });
    const agent = row(page, "Codex #1");
    await agent.getByRole("button", { name: "Codex #1, Scripting, error" }).waitFor();
    await agent.getByText("ended", { exact: true }).waitFor();
    await agent.getByRole("button", { name: "Restart session" }).waitFor();
    await pane(page).getByText("1 error").waitFor();
    await finish(page);
  } finally {
    rmSync(join(tools, "codex.exit"), { force: true });
    rmSync(repo, { recursive: true, force: true });
  }
});

test("removing a worktree with uncommitted work needs a second press and keeps the branch", async () => {
  const repo = repository();
  const page = await workspace(repo);
  await newAgent(page, { assignment: "Shop flow" });
  const agent = row(page, "Claude Code #1");
  await agent.getByText("live", { exact: true }).waitFor();

  await rowAction(page, "Claude Code #1", "Configure");
  const d = dialog(page);
  await d.getByText("Configure Claude Code #1").waitFor();
  const remove = d.getByRole("button", { name: "Close and remove worktree" });
  assert.equal(await remove.isDisabled(), true);
  assert.equal(await remove.getAttribute("title"), "Stop the session first");
  // The dialog is modal: stop from the row, then come back for the removal.
  await page.keyboard.press("Escape");
  await rowAction(page, "Claude Code #1", "Stop");
  await agent.getByText("stopped", { exact: true }).waitFor();
  await rowAction(page, "Claude Code #1", "Configure");

  const worktree = join(repo, ".vexlor", "worktrees", "claude-code-1");
  writeFileSync(join(worktree, "draft.lua"), "print('unsaved')\n");
  await d.getByRole("button", { name: "Close and remove worktree" }).click();
  await d.getByText("Press again to remove it anyway; uncommitted work in it will be lost.").waitFor();
  assert.ok(existsSync(worktree));
  await d.getByRole("button", { name: "Remove anyway (discard changes)" }).click();
  await page.getByText("Worktree removed. Branch vexlor/claude-code-1 is kept").waitFor();
  await d.waitFor({ state: "detached" });
  assert.equal(existsSync(worktree), false);
  assert.ok(hasBranch(repo, "vexlor/claude-code-1"));
  await pane(page).getByText("No agents yet").waitFor();
  await finish(page);
  rmSync(repo, { recursive: true, force: true });
});

test("filters by provider, status and query, with counts and the empty state", async () => {
  const repo = repository();
  const page = await workspace(repo);
  await newAgent(page, { worktree: false, assignment: "Daily rewards" });
  await newAgent(page, { worktree: false, assignment: "Pet follow bug" });
  await newAgent(page, { provider: "Gemini CLI", worktree: false, assignment: "Volcano gate" });
  await row(page, "Gemini CLI #1").getByText("live", { exact: true }).waitFor();
  const bar = pane(page).getByRole("search");
  await bar.getByText("3 sessions").waitFor();
  await pane(page).getByText("3 working").waitFor();

  await rowAction(page, "Claude Code #2", "Stop");
  await row(page, "Claude Code #2").getByText("stopped", { exact: true }).waitFor();

  await bar.getByRole("button", { name: "provider" }).click();
  const providers = bar.getByRole("listbox", { name: "provider" });
  await providers.getByRole("option", { name: /Gemini CLI/ }).click();
  // The popup stays open after a choice and closes on a press outside.
  await providers.waitFor();
  await page.mouse.click(5, 880);
  await providers.waitFor({ state: "detached" });
  assert.equal(await bar.getByRole("button", { name: "provider" }).textContent(), "provider1");
  await bar.getByText("1 of 3").waitFor();
  assert.equal(await rows(page).count(), 1);

  await bar.getByRole("button", { name: "clear", exact: true }).click();
  await bar.getByRole("button", { name: "status" }).click();
  await bar.getByRole("option", { name: /Idle/ }).click();
  await page.keyboard.press("Escape");
  await bar.getByText("1 of 3").waitFor();
  await row(page, "Claude Code #2").waitFor();

  await bar.getByRole("button", { name: "clear", exact: true }).click();
  await bar.getByLabel("Filter agents by name or assignment").fill("volcano");
  await bar.getByText("1 of 3").waitFor();
  await row(page, "Gemini CLI #1").waitFor();
  await bar.getByLabel("Filter agents by name or assignment").fill("nothing like this");
  await pane(page).getByText("No agents match these filters").waitFor();
  await pane(page).getByRole("button", { name: "Clear filters" }).click();
  await bar.getByText("3 sessions").waitFor();
  await finish(page);
  rmSync(repo, { recursive: true, force: true });
});

test("the Agents page ticks the visible rows and stops them in bulk", async () => {
  const repo = repository();
  const page = await workspace(repo);
  await newAgent(page, { worktree: false });
  await newAgent(page, { worktree: false });
  await newAgent(page, { provider: "Codex", worktree: false });
  await row(page, "Codex #1").getByText("live", { exact: true }).waitFor();
  await rowAction(page, "Claude Code #1", "Stop");
  await row(page, "Claude Code #1").getByText("stopped", { exact: true }).waitFor();

  await page
    .getByRole("navigation")
    .getByRole("link", { name: /^Agents/ })
    .click();
  const cards = page.locator(".apage-cards");
  await cards.getByLabel("Claude Code").getByText("1 working, 0 tok").waitFor();
  await cards.getByLabel("Antigravity").getByText("not connected").waitFor();

  await page.getByRole("search").getByLabel("Filter agents by name or assignment").fill("claude");
  await page.getByText("2 of 3").waitFor();
  await page.getByLabel("Select all visible").check();
  await page.getByText("2 selected").waitFor();
  assert.equal(await page.getByLabel("Select codex#1").isVisible(), false);
  await page.getByRole("button", { name: "Stop", exact: true }).click();
  await page.getByText("Stopped 2 selected").waitFor();
  const table = page.locator(".atable");
  await table
    .getByRole("row", { name: /claude-code#2/ })
    .getByText("idle", { exact: true })
    .waitFor();
  await page.getByRole("search").getByLabel("Filter agents by name or assignment").fill("");
  await table
    .getByRole("row", { name: /codex#1/ })
    .getByText("working", { exact: true })
    .waitFor();
  await finish(page);
  rmSync(repo, { recursive: true, force: true });
});
