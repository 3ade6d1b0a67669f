// The terminal pane against the real host: stand-in agent tools that are real shells in real ptys,
// a real git repository, agents started through the new agent dialog.
import { test, before, after, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { startHost, launchBrowser, openSavedProject, startAgent, tempDir, writeTool } from "./harness.mjs";

// Prints a banner and ten numbered lines, then becomes an interactive shell with a known prompt.
const STAND_IN = `#!/bin/sh
if [ "$1" = "--version" ]; then echo "9.9.9"; exit 0; fi
echo "stand-in ready"
i=1
while [ $i -le 10 ]; do echo "early line $i"; i=$((i+1)); done
PS1='stand-in$ ' exec /bin/sh -i
`;

let host;
let browser;
let tools;
let scratch;

function git(cwd, ...args) {
  return execFileSync("git", args, { cwd, encoding: "utf8" });
}

// A repository with one commit and an identity, so worktrees can be made and commits counted.
function makeRepo() {
  const dir = tempDir("vexlor-repo-");
  git(dir, "init", "-q", "-b", "main");
  git(dir, "config", "user.name", "Test");
  git(dir, "config", "user.email", "test@example.invalid");
  writeFileSync(join(dir, "README.md"), "game\n");
  writeFileSync(join(dir, "marker-file.txt"), "");
  git(dir, "add", ".");
  git(dir, "commit", "-qm", "first");
  return dir;
}

before(async () => {
  tools = tempDir("vexlor-tools-");
  for (const name of ["claude", "codex", "gemini"]) writeTool(tools, name, STAND_IN);
  host = await startHost({ tools });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(tools, { recursive: true, force: true });
});

// The host remembers a project's agents, so each test gets a folder of its own: otherwise the
// agents of the tests before it would be listed there as stopped.
beforeEach(() => {
  scratch = tempDir("vexlor-plain-");
  writeFileSync(join(scratch, "marker-file.txt"), "");
});

afterEach(() => {
  rmSync(scratch, { recursive: true, force: true });
});

// The workspace of `dir`, once its terminal pane is up.
async function openWorkspace(dir, viewport) {
  const page = await openSavedProject(browser, host, dir, { viewport });
  await page.getByRole("region", { name: "Terminals" }).waitFor();
  return page;
}

async function close(page) {
  assert.deepEqual(page.errors, []);
  await page.context().close();
}

const terminals = (page) => page.getByRole("region", { name: "Terminals" });
const viewTab = (page, name) =>
  terminals(page).getByRole("tablist", { name: "Terminal views" }).getByRole("tab", { name });
const screen = (page) => terminals(page).locator(".term-host .xterm-rows");

async function screenText(page) {
  return (await screen(page).innerText()).replace(/\u00a0/g, " ");
}

// Waits until the terminal on screen shows `pattern`.
async function waitForScreen(page, pattern, timeout = 10000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const text = await screenText(page).catch(() => "");
    if (pattern.test(text)) return text;
    if (Date.now() > deadline) assert.fail(`terminal never showed ${pattern}; it shows:\n${text}`);
    await page.waitForTimeout(50);
  }
}

// Starts an agent through the new agent dialog, in its own worktree when `worktree`.
const focusTerminal = (page) => terminals(page).locator(".term-host .xterm-screen").click();

async function typeInTerminal(page, text) {
  await focusTerminal(page);
  await page.keyboard.type(text);
}

// Runs `stty size` in the terminal's shell and returns [rows, cols] as the program sees them.
async function sttySize(page, mark) {
  await typeInTerminal(page, `echo ${mark} $(stty size)\n`);
  const text = await waitForScreen(page, new RegExp(`${mark} (\\d+) (\\d+)`));
  const [, rows, cols] = text.match(new RegExp(`${mark} (\\d+) (\\d+)`));
  return [Number(rows), Number(cols)];
}

test("a terminal replays what the session printed, then follows it, takes keys and follows resizes", async () => {
  const page = await openWorkspace(scratch);
  await startAgent(page, scratch);
  // Away from the terminal while the tool prints its first lines.
  await viewTab(page, /^all output/).click();
  await page.waitForTimeout(1500);
  await viewTab(page, "claude-code#1").click();
  const first = await waitForScreen(page, /early line 10[\s\S]*stand-in\$/);
  assert.match(first, /stand-in ready/);
  assert.equal(first.match(/early line 3\b/g).length, 1, "replayed output appears once");

  await typeInTerminal(page, "echo typed-$((6*7))\n");
  await waitForScreen(page, /typed-42/);

  const [rows, cols] = await sttySize(page, "size-a");
  assert.equal(rows, await screen(page).locator(":scope > div").count(), "the program sees the widget's rows");
  await page.setViewportSize({ width: 1000, height: 640 });
  await page.waitForTimeout(300);
  const [rows2, cols2] = await sttySize(page, "size-b");
  assert.ok(rows2 < rows && cols2 < cols, `size went from ${rows}x${cols} to ${rows2}x${cols2}`);
  assert.equal(rows2, await screen(page).locator(":scope > div").count());
  await close(page);
});

test("where the browser has WebGL the terminal draws on its canvas and still takes keys", async () => {
  const withGl = await launchBrowser({ webgl: true });
  try {
    const page = await openSavedProject(withGl, host, scratch);
    await page.getByRole("region", { name: "Terminals" }).waitFor();
    await startAgent(page, scratch);
    await terminals(page).locator(".term-host canvas").first().waitFor();
    assert.equal(await screen(page).count(), 0, "the DOM renderer's rows are gone");
    await typeInTerminal(page, "echo gl-$((6*7)) > drawn.txt\n");
    const file = join(scratch, "drawn.txt");
    for (let i = 0; i < 100 && !existsSync(file); i++) await page.waitForTimeout(100);
    assert.equal(readFileSync(file, "utf8"), "gl-42\n");
    await close(page);
  } finally {
    await withGl.close();
  }
});

test("a reopened terminal answers only the queries no view has answered yet", async () => {
  const page = await openWorkspace(scratch);
  await startAgent(page, scratch);
  await waitForScreen(page, /stand-in\$/);
  // The tty echoes each reply as ^[[row;colR; `read` then hands it to the label.
  const replies = async () => (await screenText(page)).match(/\^\[\[\d+;\d+R/g)?.length ?? 0;
  const ask = (label) => `printf '\\033[6n'; read -r x; echo "${label}-$x" | tr -c 'a-z0-9;R\\n-' .\n`;

  // The open view answers at once.
  await typeInTerminal(page, ask("first"));
  await waitForScreen(page, /\^\[\[\d+;\d+R/);
  await page.keyboard.press("Enter");
  await waitForScreen(page, /first-\.\.\d+;\d+R/);

  // Reopening replays that query; answering it again would type a stale reply at the prompt.
  await viewTab(page, "split").click();
  await viewTab(page, "claude-code#1").click();
  await waitForScreen(page, /first-/);
  await typeInTerminal(page, "echo clean-$((1+1))\n");
  await waitForScreen(page, /^clean-2 *$/m);
  assert.equal(await replies(), 1);

  // A query sent while no view was open is answered when one opens.
  await typeInTerminal(page, `sleep 1; ${ask("late")}`);
  await viewTab(page, "split").click();
  await page.waitForTimeout(2000);
  await viewTab(page, "claude-code#1").click();
  for (let i = 0; i < 100 && (await replies()) < 2; i++) await page.waitForTimeout(50);
  assert.equal(await replies(), 2);
  await focusTerminal(page);
  await page.keyboard.press("Enter");
  await waitForScreen(page, /late-\.\.\d+;\d+R/);
  await close(page);
});

test("Ctrl+C stops a program flooding its terminal at once, and the page answers meanwhile", async () => {
  const page = await openWorkspace(scratch);
  await startAgent(page, scratch);
  await waitForScreen(page, /stand-in\$/);
  await typeInTerminal(page, "yes\n");
  await waitForScreen(page, /y\s+y\s+y/);
  await page.waitForTimeout(1000);

  // The page keeps answering clicks while the program floods.
  await viewTab(page, "split").click();
  await terminals(page).locator(".split").waitFor({ timeout: 2000 });
  await viewTab(page, "claude-code#1").click();
  await waitForScreen(page, /y\s+y\s+y/);
  // Let the replay of the full buffer finish; from then on only paced live output is queued.
  await page.waitForTimeout(2000);

  await focusTerminal(page);
  await page.keyboard.press("Control+C");
  await waitForScreen(page, /\^C[\s\S]*stand-in\$\s*$/, 1000);
  await typeInTerminal(page, "echo after-yes\n");
  await waitForScreen(page, /after-yes\s+stand-in\$/);
  await close(page);
});

test("a restarted agent gets a fresh, empty terminal", async () => {
  const page = await openWorkspace(scratch);
  await startAgent(page, scratch);
  await waitForScreen(page, /stand-in\$/);
  await typeInTerminal(page, "echo old-session-output\n");
  await waitForScreen(page, /old-session-output\s/);
  const view = terminals(page).locator(".term-view");
  const oldSession = await view.getAttribute("data-session");
  await typeInTerminal(page, "exit\n");
  await page.getByRole("button", { name: "Restart session" }).click();
  await terminals(page).locator(`.term-view:not([data-session="${oldSession}"])`).waitFor();
  const text = await waitForScreen(page, /early line 10[\s\S]*stand-in\$/);
  assert.doesNotMatch(text, /old-session-output/);
  assert.equal(text.match(/stand-in ready/g).length, 1);
  await close(page);
});

test("the worktree chip counts the changed files and the commits of the agent's branch", async () => {
  const repo = makeRepo();
  const page = await openWorkspace(repo);
  await startAgent(page, repo, { worktree: true });
  const chip = terminals(page).locator(".wt-status");
  await chip.getByText("vexlor/claude-code-1").waitFor();
  await chip.getByText("no changes yet").waitFor({ timeout: 6000 });
  await waitForScreen(page, /stand-in\$/);
  await typeInTerminal(
    page,
    "echo a >> README.md && git commit -qam one && git commit -q --allow-empty -m two && echo b >> README.md && echo done-committing\n",
  );
  await waitForScreen(page, /done-committing\s/);
  await chip.getByText("1 file changed, 2 commits").waitFor({ timeout: 6000 });
  assert.match(await chip.getAttribute("title"), /README\.md/);
  await close(page);
  rmSync(repo, { recursive: true, force: true });
});

test("the split view shows the selected fourth of five agents first, then the first three", async () => {
  const page = await openWorkspace(scratch);
  for (const provider of ["Claude Code", "Codex", "Gemini CLI", "Claude Code", "Codex"]) {
    await startAgent(page, scratch, { provider });
  }
  const strip = terminals(page).getByRole("tablist", { name: "Agent sessions" });
  await strip.getByRole("tab", { name: "claude-code#2" }).click();
  await viewTab(page, "split").click();
  const heads = terminals(page).locator(".split-head .split-handle");
  await heads.first().waitFor();
  assert.deepEqual(await heads.allInnerTexts(), ["claude-code#2", "claude-code#1", "codex#1", "gemini-cli#1"]);
  await terminals(page)
    .locator(".split-pane")
    .first()
    .getByText(/real session: /)
    .waitFor();
  await heads.nth(2).click();
  await terminals(page).locator(".split-pane").first().getByText("codex#1").waitFor();
  await close(page);
});

test("the instruction line sends the typed text and a carriage return to the selected agent", async () => {
  const page = await openWorkspace(scratch);
  await startAgent(page, scratch);
  await waitForScreen(page, /stand-in\$/);
  await viewTab(page, /^all output/).click();
  const input = terminals(page).getByRole("textbox", { name: "Instruction for claude-code#1" });
  await input.fill("   ");
  await input.press("Enter");
  await input.fill("ls");
  await input.press("Enter");
  assert.equal(await input.inputValue(), "");
  await input.press("ArrowUp");
  assert.equal(await input.inputValue(), "ls");
  await viewTab(page, "claude-code#1").click();
  const text = await waitForScreen(page, /\$ ls\s+marker-file\.txt\s+stand-in\$/);
  assert.equal(text.match(/stand-in\$/g).length, 2, "the blank instruction was not sent");
  await close(page);
});
