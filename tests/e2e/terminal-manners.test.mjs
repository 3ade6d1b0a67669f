// The everyday terminal keys, menu, links, find and zoom against the real host: a stand-in agent that
// is a real shell in a real pty, driven through Debian's Chromium.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { startHost, launchBrowser, openSavedProject, tempDir, writeTool, startAgent } from "./harness.mjs";

const STAND_IN = `#!/bin/sh
if [ "$1" = "--version" ]; then echo "9.9.9"; exit 0; fi
PS1='stand-in$ ' exec /bin/sh -i
`;

let host;
let browser;
let tools;
let scratch;

before(async () => {
  tools = tempDir("vexlor-tools-");
  for (const name of ["claude", "codex", "gemini"]) writeTool(tools, name, STAND_IN);
  scratch = tempDir("vexlor-plain-");
  writeFileSync(join(scratch, "marker-file.txt"), "");
  mkdirSync(join(scratch, "src"));
  const body = Array.from({ length: 300 }, (_, i) => `local v${i + 1} = "value ${i + 1}"`).join("\n");
  writeFileSync(join(scratch, "src", "game.luau"), body + "\n");
  host = await startHost({ tools });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(tools, { recursive: true, force: true });
  rmSync(scratch, { recursive: true, force: true });
});

const terminals = (page) => page.getByRole("region", { name: "Terminals" });
const screen = (page) => terminals(page).locator(".term-host .xterm-rows");
const screenText = async (page) => (await screen(page).innerText()).replace(/\u00a0/g, " ");

async function waitForScreen(page, pattern, timeout = 10000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const text = await screenText(page).catch(() => "");
    if (pattern.test(text)) return text;
    if (Date.now() > deadline) assert.fail(`terminal never showed ${pattern}; it shows:\n${text}`);
    await page.waitForTimeout(50);
  }
}

// A workspace with one stand-in agent at its prompt, the terminal focused.
async function agentAtPrompt() {
  const page = await openSavedProject(browser, host, scratch);
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: host.address });
  await terminals(page).waitFor();
  await startAgent(page, scratch);
  await waitForScreen(page, /stand-in\$/);
  await terminals(page).locator(".term-host .xterm-screen").click();
  return page;
}

async function run(page, line, shows) {
  await page.keyboard.type(`${line}\n`);
  return waitForScreen(page, shows);
}

// The screen point of the first character of `needle` as the widget drew it.
async function pointOf(page, needle) {
  const box = await screen(page).evaluate((rows, text) => {
    for (const row of rows.children) {
      const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
      let content = "";
      const nodes = [];
      while (walker.nextNode()) {
        nodes.push([walker.currentNode, content.length]);
        content += walker.currentNode.data.replace(/\u00a0/g, " ");
      }
      const at = content.indexOf(text);
      if (at < 0) continue;
      const [node, start] = nodes.filter(([, offset]) => offset <= at).pop();
      const range = document.createRange();
      range.setStart(node, at - start);
      range.setEnd(node, at - start + 1);
      const r = range.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    }
    return null;
  }, needle);
  assert.ok(box, `${needle} is not on screen`);
  return box;
}

async function rowsAndCols(page, mark) {
  const text = await run(page, `echo ${mark} $(stty size)`, new RegExp(`${mark} (\\d+) (\\d+)`));
  const [, rows, cols] = text.match(new RegExp(`${mark} (\\d+) (\\d+)`));
  return [Number(rows), Number(cols)];
}

test("Ctrl+C copies a selection and clears it, and without one interrupts; both paste keys paste", async () => {
  const page = await agentAtPrompt();
  await run(page, "echo copy-$((5*5))", /copy-25/);

  await terminals(page).locator(".term-host").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Select all" }).click();
  await page.keyboard.press("Control+c");
  await page.waitForFunction(() => navigator.clipboard.readText().then((t) => t.includes("copy-25")));
  // Cleared once the clipboard took the text, and drawn without it at the next frame.
  await page.waitForFunction(() => document.querySelector(".xterm-selection div") === null, null, { timeout: 5000 });
  // The copy reached no program: the shell still takes a line as typed.
  await run(page, "echo after-$((2*3))", /after-6/);

  await run(page, "sleep 30; echo slept", /sleep 30; echo slept\s*$/m);
  await page.keyboard.press("Control+c");
  await run(page, "echo woke-$((4*4))", /woke-16/);
  assert.doesNotMatch(await screenText(page), /^slept/m);

  await page.evaluate(() => navigator.clipboard.writeText("echo shifted-$((7*7))"));
  await page.keyboard.press("Control+Shift+V");
  // The clipboard is read asynchronously: Enter only once the text is on the line.
  await waitForScreen(page, /\$ echo shifted-/);
  await page.keyboard.press("Enter");
  await waitForScreen(page, /^shifted-49/m);

  await page.evaluate(() => navigator.clipboard.writeText("echo plain-$((8*8))"));
  await page.keyboard.press("Control+v");
  await waitForScreen(page, /\$ echo plain-/);
  await page.keyboard.press("Enter");
  await waitForScreen(page, /^plain-64/m);

  await terminals(page).locator(".term-host").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Select all" }).click();
  await page.keyboard.press("Control+Shift+C");
  await page.waitForFunction(() => navigator.clipboard.readText().then((t) => t.includes("plain-64")));

  // A program that turned bracketed paste on gets the marks around the text.
  await run(page, "printf '\\033[?2004h'; cat -v", /cat -v\s*$/m);
  await page.evaluate(() => navigator.clipboard.writeText("marked"));
  await page.keyboard.press("Control+Shift+V");
  await waitForScreen(page, /\^\[\[200~marked/);
  await page.keyboard.press("Enter");
  await waitForScreen(page, /\^\[\[200~marked\^\[\[201~/);
  await page.keyboard.press("Control+c");

  await terminals(page).locator(".term-host").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Clear" }).click();
  await waitForScreen(page, /^(?![\s\S]*copy-25)/);
  await page.context().close();
});

test("web addresses open in a new tab and file references open the file", async () => {
  const page = await agentAtPrompt();
  await run(page, "echo visit https://example.invalid/sign-in now", /^visit https/m);
  const at = await pointOf(page, "https://example.invalid/sign-in now".slice(0, 10));
  await page.mouse.move(at.x, at.y);
  // The address goes nowhere real: the new tab gets a page from here.
  await page.context().route("https://example.invalid/**", (route) => route.fulfill({ body: "signed in" }));
  const opened = page.context().waitForEvent("page");
  await page.mouse.click(at.x, at.y);
  const tab = await opened;
  assert.match(tab.url(), /^https:\/\/example\.invalid\/sign-in/);
  await tab.close();

  // Far down a long file: the viewer draws only the lines in sight, so the line shows only if scrolled to.
  await run(page, "echo failed at src/game.luau:250 here", /^failed at src/m);
  const file = await pointOf(page, "src/game.luau:250");
  await page.mouse.move(file.x, file.y);
  await page.mouse.click(file.x, file.y);
  await page.getByRole("region", { name: "File" }).getByText('"value 250"').waitFor({ state: "visible" });
  await page.context().close();
});

test("find shows the match count and steps through the scrollback; zoom keys change the font", async () => {
  const page = await agentAtPrompt();
  await run(page, "for i in 1 2 3; do echo needle-line; seq 1 40; done; echo done-$((1+1))", /done-2/);
  await page.keyboard.press("Control+Shift+F");
  const find = page.getByRole("search", { name: "Find in terminal" });
  await find.getByRole("textbox", { name: "Find" }).fill("needle-line");
  const count = find.locator(".term-find-count");
  // The typed command line holds the word once more.
  await page.waitForFunction((el) => /^\d of 4$/.test(el.textContent), await count.elementHandle());
  const first = await count.textContent();
  await find.getByRole("textbox", { name: "Find" }).press("Enter");
  await page.waitForFunction(([el, was]) => el.textContent !== was, [await count.elementHandle(), first]);
  await find.getByRole("button", { name: "Previous match" }).click();
  await page.waitForFunction(([el, was]) => el.textContent === was, [await count.elementHandle(), first]);
  await find.getByRole("textbox", { name: "Find" }).fill("not-there");
  await page.waitForFunction((el) => el.textContent === "No matches", await count.elementHandle());
  await find.getByRole("textbox", { name: "Find" }).press("Escape");
  await find.waitFor({ state: "hidden" });

  const [rows, cols] = await rowsAndCols(page, "size-a");
  await page.keyboard.press("Control+=");
  await page.keyboard.press("Control+=");
  await page.waitForTimeout(200);
  const [rows2, cols2] = await rowsAndCols(page, "size-b");
  assert.ok(rows2 < rows && cols2 < cols, `zoom in went from ${rows}x${cols} to ${rows2}x${cols2}`);
  await page.keyboard.press("Control+-");
  await page.keyboard.press("Control+-");
  await page.keyboard.press("Control+-");
  await page.waitForTimeout(200);
  const [rows3, cols3] = await rowsAndCols(page, "size-c");
  assert.ok(rows3 > rows && cols3 > cols, `zoom out went from ${rows}x${cols} to ${rows3}x${cols3}`);
  await page.keyboard.press("Control+0");
  await page.waitForTimeout(200);
  assert.deepEqual(await rowsAndCols(page, "size-d"), [rows, cols]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("the font size is the host's: a page with empty storage draws its terminals at the size chosen in another", async () => {
  const fontSize = (page) => screen(page).evaluate((rows) => getComputedStyle(rows).fontSize);
  const first = await agentAtPrompt();
  const before = await fontSize(first);
  await first.keyboard.press("Control+=");
  await first.keyboard.press("Control+=");
  await first.waitForFunction(
    (was) => getComputedStyle(document.querySelector(".term-host .xterm-rows")).fontSize !== was,
    before,
  );
  const zoomed = await fontSize(first);
  await first.context().close();

  // A new browser context: another origin's worth of storage, nothing cached.
  const second = await agentAtPrompt();
  await second.waitForFunction(
    (size) => getComputedStyle(document.querySelector(".term-host .xterm-rows")).fontSize === size,
    zoomed,
  );
  assert.notEqual(zoomed, before);
  // Back to the default for whatever runs next on this host.
  await second.keyboard.press("Control+0");
  await second.waitForFunction(
    (size) => getComputedStyle(document.querySelector(".term-host .xterm-rows")).fontSize === size,
    before,
  );
  await second.context().close();
});
