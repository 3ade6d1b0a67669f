// Alerts against the real host: a stand-in agent asks for the user's answer through an OSC 9
// notification, as Codex does; the browser, with notifications allowed, shows "{handle} needs you",
// and a click on it, or Alt+N, opens that agent's terminal.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  startHost,
  launchBrowser,
  tempDir,
  writeTool,
  vexlor,
  startAgent,
  openWithNotifications,
  shownNotifications,
} from "./harness.mjs";

// Works (a title with a spinner glyph, as Claude Code sets) until the test drops the file "ask-now"
// in its folder, then asks for a permission the way a terminal program tells its terminal,
// ESC ] 9 ; text BEL, and waits as an agent at a question does.
const ASKING = `#!/bin/sh
if [ "$1" = "--version" ]; then echo "9.9.9"; exit 0; fi
echo "stand-in ready"
printf '\\033]0;\\342\\240\\213 Editing main.lua\\007'
while [ ! -e ask-now ]; do sleep 0.1; done
printf '\\033]9;Allow edit of main.lua?\\007'
exec sleep 600
`;

// The host reports statuses only where it has the summary command; until then the page keeps its
// own guess from the output and raises no alerts, so there is nothing for this file to see.
const hostReports = readFileSync(vexlor).includes("pty_summary");
const skip = hostReports ? false : "this host build sends no session status reports (no pty_summary command)";

let host;
let browser;
let tools;
let project;

before(async () => {
  if (skip) return;
  tools = tempDir("vexlor-tools-");
  writeTool(tools, "claude", ASKING);
  project = tempDir("vexlor-plain-");
  writeFileSync(join(project, "main.lua"), "print('hi')\n");
  host = await startHost({ tools });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (tools) rmSync(tools, { recursive: true, force: true });
  if (project) rmSync(project, { recursive: true, force: true });
});

async function waitFor(check, what, timeout = 15000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`never saw ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test("an agent that asks shows a notification that takes you to it, and Alt+N finds it", { skip }, async () => {
  const page = await openWithNotifications(browser, host, project);
  await startAgent(page, project);
  // Away from the agent's terminal, where an alert is due.
  // In-page, as a click on a link would: the address no longer holds the key, so a load of the
  // printed address would be a new page.
  await page.evaluate(() => (location.hash = "#/settings"));
  await page.getByRole("heading", { name: "Alerts" }).waitFor();
  writeFileSync(join(project, "ask-now"), "");

  const notes = await waitFor(async () => {
    const list = await shownNotifications(page);
    return list.length > 0 && list;
  }, "a notification");
  assert.deepEqual(notes, [{ title: "claude-code#1 needs you", body: "Allow edit of main.lua?" }]);
  assert.equal(await page.title(), "(1) Vexlor");
  await page.getByText("1 need you").waitFor();

  await page.evaluate(() => window.__shown[0].note.onclick(new Event("click")));
  const terminals = page.getByRole("region", { name: "Terminals" });
  await terminals.getByRole("tab", { name: "claude-code#1", selected: true }).first().waitFor();
  assert.match(await page.evaluate(() => location.hash), /workspace/);

  // From elsewhere, the shortcut goes to the same agent; no second notification for one change.
  await page.evaluate(() => (location.hash = "#/skills"));
  await page.keyboard.press("Alt+KeyN");
  await terminals.getByRole("tab", { name: "claude-code#1", selected: true }).first().waitFor();
  assert.equal((await shownNotifications(page)).length, 1);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
