// Sessions belong to the host: a reload or a second tab attaches to the agents as they run, and no
// page ever answers a program's terminal queries; the host does, once, as they are asked.
import { test, before, after, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startHost, launchBrowser, openSavedProject, startAgent, tempDir, writeTool } from "./harness.mjs";

// Says its process id, then becomes an interactive shell with a known prompt.
const SHELL_AGENT = `#!/bin/sh
if [ "$1" = "--version" ]; then echo "9.9.9"; exit 0; fi
echo "agent pid $$"
PS1='agent$ ' exec /bin/sh -i
`;

// Asks its terminal for device attributes, the cursor position and the background colour, then
// keeps every byte it is ever given in input.bin beside it.
const ASKING_AGENT = `#!/bin/sh
if [ "$1" = "--version" ]; then echo "9.9.9"; exit 0; fi
stty raw -echo
printf 'asking\\033[c\\033[6n\\033]11;?\\007'
exec cat >> input.bin
`;

let host;
let browser;
let tools;
let scratch;

before(async () => {
  tools = tempDir("vexlor-tools-");
  writeTool(tools, "claude", SHELL_AGENT);
  writeTool(tools, "codex", ASKING_AGENT);
  host = await startHost({ tools });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(tools, { recursive: true, force: true });
});

beforeEach(() => {
  scratch = tempDir("vexlor-attach-");
  writeFileSync(join(scratch, "marker-file.txt"), "");
});

afterEach(() => {
  rmSync(scratch, { recursive: true, force: true });
});

const terminals = (page) => page.getByRole("region", { name: "Terminals" });
const screen = (page) => terminals(page).locator(".term-host .xterm-rows");

async function waitForScreen(page, pattern, timeout = 10000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const text = (
      (await screen(page)
        .innerText()
        .catch(() => "")) ?? ""
    ).replace(/\u00a0/g, " ");
    if (pattern.test(text)) return text;
    if (Date.now() > deadline) assert.fail(`terminal never showed ${pattern}; it shows:\n${text}`);
    await page.waitForTimeout(50);
  }
}

// The agent's own terminal, whatever view the page opened on.
async function showAgent(page, handle) {
  await terminals(page).getByRole("tablist", { name: "Terminal views" }).getByRole("tab").nth(1).click();
  await terminals(page).getByRole("tablist", { name: "Agent sessions" }).getByRole("tab", { name: handle }).click();
}

async function typeInTerminal(page, text) {
  await terminals(page).locator(".term-host .xterm-screen").click();
  await page.keyboard.type(text);
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

test("a reload and a second tab attach to the running agent: same process, same output, both type", async () => {
  const page = await openSavedProject(browser, host, scratch);
  await terminals(page).waitFor();
  await startAgent(page, scratch);
  await showAgent(page, "claude-code#1");
  const shown = await waitForScreen(page, /agent pid (\d+)[\s\S]*agent\$/);
  const pid = Number(shown.match(/agent pid (\d+)/)[1]);
  await typeInTerminal(page, "echo before-$((2+3))\n");
  await waitForScreen(page, /before-5/);

  await page.reload();
  await showAgent(page, "claude-code#1");
  const replayed = await waitForScreen(page, /before-5[\s\S]*agent\$/);
  assert.equal(replayed.match(/agent pid \d+/g).length, 1, "the replay shows each line once");
  assert.ok(alive(pid), "the agent's program outlived the reload");
  await typeInTerminal(page, "echo $$-after\n");
  await waitForScreen(page, new RegExp(`${pid}-after`));

  const second = await page.context().newPage();
  second.errors = [];
  second.on("pageerror", (e) => second.errors.push(String(e)));
  await second.goto(host.address);
  await showAgent(second, "claude-code#1");
  await waitForScreen(second, new RegExp(`${pid}-after[\\s\\S]*agent\\$`));
  await typeInTerminal(second, "echo from-$((1+1))-tab\n");
  await waitForScreen(second, /from-2-tab/);
  await page.bringToFront();
  await waitForScreen(page, /from-2-tab/);

  await second.close();
  assert.ok(alive(pid), "closing a tab ends nothing");
  assert.deepEqual([...page.errors, ...second.errors], []);
  await page.context().close();
});

test("a program's terminal queries get one answer each, and opening or reloading its view adds none", async () => {
  const page = await openSavedProject(browser, host, scratch);
  await terminals(page).waitFor();
  await startAgent(page, scratch, { provider: "Codex" });
  const input = join(scratch, "input.bin");
  const expected = "\x1b[?1;2c\x1b[1;7R\x1b]11;rgb:1212/1111/1010\x07";
  const read = () => {
    try {
      return readFileSync(input, "latin1");
    } catch {
      return "";
    }
  };
  const deadline = Date.now() + 10000;
  while (read() !== expected && Date.now() < deadline) await page.waitForTimeout(100);
  assert.equal(read(), expected);

  // Open its view, leave it, open it again, reload: the replayed queries must stay unanswered.
  await showAgent(page, "codex#1");
  await waitForScreen(page, /asking/);
  await terminals(page)
    .getByRole("tablist", { name: "Terminal views" })
    .getByRole("tab", { name: /^events/ })
    .click();
  await showAgent(page, "codex#1");
  await waitForScreen(page, /asking/);
  await page.reload();
  await showAgent(page, "codex#1");
  await waitForScreen(page, /asking/);
  await page.waitForTimeout(1000);
  assert.equal(read(), expected);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
