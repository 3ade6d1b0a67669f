// Agents outliving the host: the host remembers them, a new host (on a new port, with a browser
// holding nothing) opens the same project and layout, and resumes each agent in its own session.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  startHost,
  readHostState,
  launchBrowser,
  openPage,
  openSavedProject,
  tempDir,
  writeTool,
  gitIdentity,
  folderChecked,
} from "./harness.mjs";

let browser;
let tools;

// Records each start's folder, arguments and VEXLOR_ variables beside itself, then prints a line
// every 300 ms.
const recordingClaude = `#!/bin/sh
if [ "$1" = "--version" ]; then echo "2.1.0 (Claude Code)"; exit 0; fi
echo "$PWD $*" >> "$(dirname "$0")/claude.starts"
{ echo "start"; env | grep '^VEXLOR_' | sort; } >> "$(dirname "$0")/claude.env"
n=0
while true; do n=$((n+1)); echo "claude tick $n"; sleep 0.3; done
`;

function git(cwd, ...args) {
  return execFileSync("git", args, { cwd, encoding: "utf8", env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1" } }).trim();
}

function repository() {
  const dir = tempDir("vexlor-repo-");
  git(dir, "init", "-q", "-b", "main");
  git(dir, "-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-q", "--allow-empty", "-m", "first");
  return dir;
}

// Each start's folder and arguments, less the status hooks' `--settings FILE`, which every start has.
const starts = () =>
  readFileSync(join(tools, "claude.starts"), "utf8")
    .trim()
    .split("\n")
    .map((line) => line.split(" "))
    .map((args) => {
      const at = args.indexOf("--settings");
      return at < 0 ? args : [...args.slice(0, at), ...args.slice(at + 2)];
    });

async function waitFor(check, what) {
  for (let i = 0; i < 100; i++) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

const screen = (page) => page.getByRole("region", { name: "Terminals" }).locator(".term-host .xterm-rows");

async function waitForScreen(page, pattern, timeout = 10000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const text = (
      await screen(page)
        .innerText()
        .catch(() => "")
    ).replace(/\u00a0/g, " ");
    if (pattern.test(text)) return;
    if (Date.now() > deadline) assert.fail(`terminal never showed ${pattern}; it shows:\n${text}`);
    await page.waitForTimeout(50);
  }
}

before(async () => {
  tools = tempDir("vexlor-tools-");
  writeTool(tools, "claude", recordingClaude);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  rmSync(tools, { recursive: true, force: true });
});

const pane = (page) => page.getByRole("region", { name: "Agent swarm" });
const row = (page, name) =>
  pane(page)
    .getByRole("listitem")
    .filter({ has: page.getByRole("button", { name: new RegExp(`^${name},`) }) });

test("an agent started before a restart resumes its own conversation in the same worktree", async () => {
  const home = tempDir("vexlor-home-");
  const repo = repository();
  const env = gitIdentity;
  let host = await startHost({ tools, home, env });
  let page = await openSavedProject(browser, host, repo);
  await pane(page).getByRole("button", { name: "new agent", exact: true }).click();
  const d = page.getByRole("dialog");
  await d.getByText("Own worktree on branch vexlor/claude-code-1").waitFor();
  await folderChecked(d);
  await d.getByRole("button", { name: "Start Claude Code #1" }).click();
  await row(page, "Claude Code #1")
    .getByText(/claude tick \d+/)
    .waitFor();
  await waitFor(() => {
    try {
      return starts().length === 1;
    } catch {
      return false;
    }
  }, "the first start");
  const [[folder, flag, session, ...rest]] = starts();
  assert.equal(flag, "--session-id");
  assert.match(session, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.deepEqual(rest, []);
  assert.equal(folder, join(repo, ".vexlor", "worktrees", "claude-code-1"));
  // A layout change is the host's to keep too.
  await page.getByRole("button", { name: "layout" }).click();
  await page.getByRole("menu", { name: "Layout" }).getByRole("menuitemcheckbox", { name: "Inspector" }).click();
  const panes = () => readHostState(home, "layout").cols.flatMap((c) => c.panes.map((p) => p.id));
  await waitFor(() => !panes().includes("inspector"), "the layout to reach the host");
  await page.context().close();
  await host.stop();

  // A new host on a new port, and a browser with empty storage: the same project opens.
  host = await startHost({ tools, home, env });
  page = await openPage(browser, host, undefined, { hostState: "keep" });
  const agent = row(page, "Claude Code #1");
  await agent.waitFor();
  await page.getByRole("button", { name: "layout" }).click();
  const inspector = page.getByRole("menu", { name: "Layout" }).getByRole("menuitemcheckbox", { name: "Inspector" });
  assert.equal(await inspector.getAttribute("aria-checked"), "false");
  await page.keyboard.press("Escape");
  await agent.getByText("stopped with the last run").waitFor();
  await pane(page).getByRole("button", { name: "Resume all" }).waitFor();
  await agent.hover();
  await agent.getByRole("button", { name: "Resume claude-code#1", exact: true }).click();
  await agent.getByText(/claude tick \d+/).waitFor();
  // Its terminal shows the output from before the restart, then a divider, then the new output.
  await agent.getByRole("button", { name: /^Claude Code #1,/ }).dblclick();
  await waitForScreen(page, /claude tick \d+\s+─+ restarted [^─]+─+\s+claude tick 1\b/);
  await waitFor(() => starts().length === 2, "the resume");
  assert.deepEqual(starts()[1], [folder, "--resume", session]);
  // The same agent variables and port block; hook variables fresh for the new session.
  const [, first, second] = readFileSync(join(tools, "claude.env"), "utf8").split("start\n");
  const lines = (text, hook) =>
    text
      .trim()
      .split("\n")
      .filter((l) => /^VEXLOR_(HOOK|SESSION)/.test(l) === hook);
  assert.deepEqual(lines(second, false), lines(first, false));
  assert.ok(
    lines(first, false).some((l) => l.startsWith("VEXLOR_WORKTREE=")),
    lines(first, false).join(" "),
  );
  assert.equal(lines(second, true).length, 3, "the hook variables are there again");
  assert.notDeepEqual(lines(second, true), lines(first, true));
  assert.equal(await pane(page).getByRole("button", { name: "Resume all" }).count(), 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
  await host.stop();
  rmSync(home, { recursive: true, force: true });
  rmSync(repo, { recursive: true, force: true });
});

test("programs left running by a host that was killed are listed at the next start and ended on the user's word", async () => {
  const home = tempDir("vexlor-home-");
  const folder = tempDir("vexlor-plain-");
  const stubborn = tempDir("vexlor-tools-");
  // Ignores the hang-up its terminal sends when the host dies, starts one program in a session of
  // its own and one that ignores the hang-up, and says where all three run.
  writeTool(
    stubborn,
    "claude",
    `#!/bin/sh
if [ "$1" = "--version" ]; then echo "2.1.0 (Claude Code)"; exit 0; fi
trap '' HUP
here="$(dirname "$0")"
setsid sleep 301 </dev/null >/dev/null 2>&1 &
echo $! > "$here/setsid.pid"
nohup sleep 302 </dev/null >/dev/null 2>&1 &
echo $! > "$here/nohup.pid"
echo $$ > "$here/claude.pid"
while true; do echo "still here"; sleep 0.3; done
`,
  );
  let host = await startHost({ tools: stubborn, home });
  let page = await openSavedProject(browser, host, folder);
  await pane(page).getByRole("button", { name: "new agent", exact: true }).click();
  await folderChecked(page.getByRole("dialog"));
  await page.getByRole("dialog").getByRole("button", { name: "Start Claude Code #1" }).click();
  await row(page, "Claude Code #1")
    .getByText("still here")
    .waitFor()
    .catch(async (error) => {
      const rows = await pane(page)
        .innerText()
        .catch(() => "(no agent list)");
      throw new Error(`${error.message}\nagent list:\n${rows}\nhost stderr:\n${host.stderr()}`);
    });
  const pids = ["claude", "setsid", "nohup"].map((name) => Number(readFileSync(join(stubborn, `${name}.pid`), "utf8")));
  // The host notes what a session started once a second.
  await waitFor(
    () => JSON.stringify(readHostState(home, "running") ?? []).includes("sleep 302"),
    "the programs to be noted",
  );
  await page.context().close();

  const exited = new Promise((resolve) => host.child.once("exit", resolve));
  host.child.kill("SIGKILL");
  await exited;
  const running = (pid) => {
    try {
      process.kill(pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  await new Promise((r) => setTimeout(r, 500));
  assert.ok(pids.every(running), "the programs outlived the killed host");

  host = await startHost({ tools: stubborn, home });
  page = await openPage(browser, host);
  const dialog = page.getByRole("dialog", { name: "Programs left running" });
  const list = dialog.getByRole("list", { name: "Programs left running" });
  await list.getByText("setsid sleep 301").or(list.getByText("sleep 301")).first().waitFor();
  await list.getByText("sleep 302").waitFor();
  await list.getByText(/claude/).waitFor();
  // Asked, not done: nothing has ended yet.
  assert.ok(pids.every(running), "nothing ends before the user says so");
  await dialog.getByRole("button", { name: "End them" }).click();
  await page.getByText(/Ended [0-9]+ programs left running by an earlier run\./).waitFor();
  await waitFor(() => !pids.some(running), "the left-over programs to end");
  assert.deepEqual(page.errors, []);
  await page.context().close();
  await host.stop();
  for (const dir of [home, folder, stubborn]) rmSync(dir, { recursive: true, force: true });
});

test("a damaged state file is set aside with a message, and the page starts without it", async () => {
  const home = tempDir("vexlor-home-");
  const folder = join(home, ".local", "state", "vexlor");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "state.json"), '{"version": 1, "data": {"projects": ');
  const host = await startHost({ tools, home });
  const page = await openPage(browser, host);
  await page.getByText(/Could not use .*state\.json \(it is not a file Vexlor can read\); it was kept as /).waitFor();
  await page.getByLabel("Project folder").waitFor();
  const kept = readdirSync(folder).filter((name) => name.startsWith("state.json.unreadable-"));
  assert.equal(kept.length, 1);
  assert.equal(readFileSync(join(folder, kept[0]), "utf8"), '{"version": 1, "data": {"projects": ');
  assert.deepEqual(page.errors, []);
  await page.context().close();
  await host.stop();
  rmSync(home, { recursive: true, force: true });
});
