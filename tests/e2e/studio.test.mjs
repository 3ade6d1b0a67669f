// Studio sync against the real host: a stand-in rojo that listens on the port it is given and
// records its arguments, two agents in their own worktrees, and the Studio port moved between them.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer, connect } from "node:net";
import { readFileSync, writeFileSync, rmSync, existsSync } from "node:fs";
import { join } from "node:path";
import { startHost, launchBrowser, openSavedProject, tempDir, writeTool, gitIdentity, pressStart } from "./harness.mjs";

let host;
let browser;
let tools;

const agentTool = (name) => `#!/bin/sh
if [ "$1" = "--version" ]; then echo "${name} 1.0.0"; exit 0; fi
while true; do echo "${name} waiting"; sleep 1; done
`;

// Appends {cwd, args} to rojo.calls beside it, then listens on the --port it was given until ended.
const rojoStandIn = `#!/usr/bin/env node
const { appendFileSync } = require("node:fs");
const { createServer } = require("node:net");
const { join } = require("node:path");
const args = process.argv.slice(2);
appendFileSync(join(__dirname, "rojo.calls"), JSON.stringify({ cwd: process.cwd(), args }) + "\\n");
const port = Number(args[args.indexOf("--port") + 1]);
createServer((socket) => socket.end()).listen(port, "127.0.0.1", () => console.log("Rojo server listening on port " + port));
`;

function git(cwd, ...args) {
  return execFileSync("git", args, { cwd, encoding: "utf8", env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1" } }).trim();
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

function listening(port) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

const calls = () =>
  existsSync(join(tools, "rojo.calls"))
    ? readFileSync(join(tools, "rojo.calls"), "utf8")
        .trim()
        .split("\n")
        .filter(Boolean)
        .map((l) => JSON.parse(l))
    : [];

before(async () => {
  tools = tempDir("vexlor-tools-");
  writeTool(tools, "claude", agentTool("claude"));
  writeTool(tools, "codex", agentTool("codex"));
  writeTool(tools, "rojo", rojoStandIn);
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

const pane = (page) => page.getByRole("region", { name: "Agent swarm" });
const row = (page, name) =>
  pane(page)
    .getByRole("list", { name: "Agent sessions" })
    .getByRole("listitem")
    .filter({ has: page.getByRole("button", { name: new RegExp(`^${name},`) }) });

async function newAgent(page, provider) {
  await pane(page).getByRole("button", { name: "new agent", exact: true }).click();
  const d = page.getByRole("dialog");
  await d.getByRole("radio", { name: new RegExp(provider) }).click();
  await d.getByRole("checkbox", { name: /^Own worktree/ }).waitFor();
  await pressStart(d);
}

async function servedPort(agent) {
  await agent.getByRole("button", { name: "rojo off" }).click();
  const chip = agent.getByRole("button", { name: /^rojo :\d+$/ });
  await chip.waitFor();
  return Number((await chip.textContent()).split(":")[1]);
}

test("two agents serve their worktrees on distinct ports and Sync to Studio moves the Studio port", async () => {
  const studioPort = await freePort();
  const repo = tempDir("vexlor-repo-");
  git(repo, "init", "-q", "-b", "main");
  writeFileSync(join(repo, "default.project.json"), JSON.stringify({ name: "game", servePort: studioPort, tree: {} }));
  git(repo, "add", ".");
  git(repo, "commit", "-q", "-m", "first");

  const page = await openSavedProject(browser, host, repo);
  await pane(page).waitFor();
  await page.getByText("Studio: no agent").waitFor();
  await newAgent(page, "Claude Code");
  await newAgent(page, "Codex");
  const claude = row(page, "Claude Code #1");
  const codex = row(page, "Codex #1");

  const first = await servedPort(claude);
  const second = await servedPort(codex);
  assert.notEqual(first, second);
  assert.ok((await listening(first)) && (await listening(second)));
  const worktree = (name) => join(repo, ".vexlor", "worktrees", name);
  assert.deepEqual(calls(), [
    { cwd: worktree("claude-code-1"), args: ["serve", "--port", String(first)] },
    { cwd: worktree("codex-1"), args: ["serve", "--port", String(second)] },
  ]);

  await claude.getByRole("button", { name: "Sync to Studio" }).click();
  await page.getByText("Studio: Claude Code #1").waitFor();
  await claude.getByRole("button", { name: `Live in Studio on port ${studioPort}` }).waitFor();
  assert.ok(await listening(studioPort));

  await codex.getByRole("button", { name: "Sync to Studio" }).click();
  await page.getByText("Studio: Codex #1").waitFor();
  await claude.getByRole("button", { name: "Sync to Studio" }).waitFor();
  assert.deepEqual(
    calls()
      .filter((c) => c.args.includes(String(studioPort)))
      .map((c) => c.cwd),
    [worktree("claude-code-1"), worktree("codex-1")],
  );
  assert.ok(await listening(studioPort));
  // Each agent's own server kept running through the move.
  assert.ok((await listening(first)) && (await listening(second)));

  // A stopped server lets go of its port.
  await claude.getByRole("button", { name: `rojo :${first}` }).click();
  await claude.getByRole("button", { name: "rojo off" }).waitFor();
  assert.equal(await listening(first), false);

  assert.deepEqual(page.errors, []);
  await page.context().close();
  rmSync(repo, { recursive: true, force: true });
});

test("a Studio port another program holds is reported with that program", async () => {
  const holder = createServer();
  await new Promise((resolve) => holder.listen(0, "127.0.0.1", resolve));
  const studioPort = holder.address().port;
  const repo = tempDir("vexlor-repo-");
  git(repo, "init", "-q", "-b", "main");
  writeFileSync(join(repo, "game.project.json"), JSON.stringify({ name: "game", servePort: studioPort, tree: {} }));
  git(repo, "add", ".");
  git(repo, "commit", "-q", "-m", "first");

  const page = await openSavedProject(browser, host, repo);
  await pane(page).waitFor();
  await newAgent(page, "Claude Code");
  await row(page, "Claude Code #1").getByRole("button", { name: "Sync to Studio" }).click();
  await page.getByText(`Studio sync failed: port ${studioPort} is in use by node (process ${process.pid})`).waitFor();
  await page.getByText("Studio: sync failed").waitFor();

  await new Promise((resolve) => holder.close(resolve));
  await page.context().close();
  rmSync(repo, { recursive: true, force: true });
});
