import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { startHost, launchBrowser, openPage, openProject, tempDir, writeTool } from "./harness.mjs";

let host;
let browser;
let tools;
let project;

before(async () => {
  tools = tempDir("vexlor-tools-");
  writeTool(tools, "claude", 'echo "2.0.14 (Claude Code)"');
  host = await startHost({ tools });
  browser = await launchBrowser();
  project = tempDir("vexlor-project-");
  mkdirSync(join(project, "src", "client"), { recursive: true });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (tools) rmSync(tools, { recursive: true, force: true });
  if (project) rmSync(project, { recursive: true, force: true });
});

async function box(page, kind) {
  return page.locator(`[data-pane='${kind}']`).boundingBox();
}

async function paneOrder(page) {
  return page.locator("[data-pane]").evaluateAll((panes) => panes.map((p) => p.dataset.pane));
}

// Presses a pane's header by its grip (the views put controls in the rest of it), moves to a
// point in another pane in small steps, then releases.
async function dragPane(page, kind, to) {
  const head = await page.locator(`[data-pane='${kind}'] .pane-head .pane-grip`).boundingBox();
  await page.mouse.move(head.x + head.width / 2, head.y + head.height / 2);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 12 });
  await page.mouse.up();
}

test("the chooser lists the agent tools with versions and install commands", async () => {
  const page = await openPage(browser, host);
  const claude = page.locator(".tool-row", { hasText: "Claude Code" });
  await claude.getByText("2.0.14 (Claude Code)").waitFor();
  await page.locator(".tool-row", { hasText: "Codex" }).getByText("npm install -g @openai/codex").waitFor();
  await page.locator(".tool-row", { hasText: "Gemini CLI" }).getByText("npm install -g @google/gemini-cli").waitFor();
  assert.equal(await page.getByText("Install at least one of these").count(), 0, "one tool is installed");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("the chooser suggests a folder, browses in the page and opens the workspace", async () => {
  const page = await openPage(browser, host);
  await page.getByRole("heading", { name: "Choose your project" }).waitFor();
  assert.equal(await page.locator(".frame").getAttribute("data-view"), "onboarding");
  assert.equal(await page.getByRole("link", { name: "Workspace" }).count(), 0, "the top bar is minimal");
  await page.locator(".beta").getByText("beta").waitFor();
  assert.equal(await page.getByRole("group", { name: "Window" }).count(), 0, "no window controls in a browser");

  const field = page.getByLabel("Project folder");
  await page.waitForFunction(() => document.querySelector(".chooser input")?.value !== "");
  assert.ok((await field.inputValue()).startsWith(host.home), "the suggested folder is in the home folder");

  // Serve mode has no native dialog: Browse opens the in-page picker on the typed folder.
  await field.fill(project);
  await page.getByRole("button", { name: "Browse" }).click();
  const picker = page.getByRole("dialog", { name: "Choose your Roblox project folder" });
  await picker.getByRole("option", { name: "src" }).click();
  await picker.getByRole("option", { name: "client" }).waitFor();
  await picker.getByRole("button", { name: "Choose" }).click();
  assert.equal(await field.inputValue(), join(project, "src"));

  await page.getByRole("button", { name: "Open src" }).click();
  await page.locator(".frame[data-view='workspace']").waitFor();
  assert.deepEqual(await paneOrder(page), ["explorer", "agents", "terminal", "inspector"]);
  assert.equal(await page.locator(".project-btn").getAttribute("title"), join(project, "src"));

  await page.getByRole("link", { name: "Skills" }).click();
  await page.getByRole("heading", { name: "Skills", exact: true }).waitFor();
  assert.equal(new URL(page.url()).hash, "#/skills");
  assert.equal(await page.getByRole("link", { name: "Skills" }).getAttribute("aria-current"), "page");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("a pane dropped on another's centre swaps with it and the layout survives a reload", async () => {
  const page = await openPage(browser, host);
  await openProject(page, project);
  const explorer = await box(page, "explorer");
  const agentsBefore = await box(page, "agents");
  const terminalBefore = await box(page, "terminal");

  // 5 px of travel is a press, not a drag.
  const head = await page.locator("[data-pane='terminal'] .pane-head .pane-grip").boundingBox();
  await page.mouse.move(head.x + head.width / 2, head.y + head.height / 2);
  await page.mouse.down();
  await page.mouse.move(head.x + head.width / 2 + 5, head.y + head.height / 2);
  await page.mouse.up();
  assert.deepEqual(await box(page, "terminal"), terminalBefore);

  await dragPane(page, "terminal", { x: explorer.x + explorer.width / 2, y: explorer.y + explorer.height / 2 });
  const swapped = async () => {
    const terminal = await box(page, "terminal");
    const moved = await box(page, "explorer");
    assert.equal(Math.round(terminal.x), Math.round(explorer.x));
    assert.equal(Math.round(terminal.width), Math.round(explorer.width), "the column keeps its width");
    assert.equal(Math.round(moved.y), Math.round(terminalBefore.y), "the explorer takes the terminal's place");
    assert.equal(Math.round(moved.height), Math.round(terminalBefore.height), "heights stay with the places");
    assert.equal(Math.round((await box(page, "agents")).x), Math.round(agentsBefore.x));
  };
  await swapped();
  await page.reload();
  await page.locator("[data-pane='terminal']").waitFor();
  await swapped();
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("double-clicking a header maximizes its pane and again restores the grid", async () => {
  const page = await openPage(browser, host);
  await openProject(page, project);
  const head = page.locator("[data-pane='agents'] .pane-head");
  await head.dblclick({ position: { x: 40, y: 15 } });
  assert.deepEqual(await paneOrder(page), ["agents"]);
  const main = await page.locator(".main").boundingBox();
  const agents = await box(page, "agents");
  assert.equal(Math.round(agents.width), Math.round(main.width));

  await page.getByRole("button", { name: "layout" }).click();
  const menu = page.getByRole("menu", { name: "Layout" });
  await menu
    .getByRole("menuitemcheckbox", { name: /Agents/ })
    .getByText("maximized")
    .waitFor();
  await page.keyboard.press("Escape");
  assert.equal(await menu.count(), 0);

  await head.dblclick({ position: { x: 40, y: 15 } });
  assert.deepEqual(await paneOrder(page), ["explorer", "agents", "terminal", "inspector"]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("the layout menu adds the preview under the inspector, keeps the last pane and resets the grid", async () => {
  const page = await openPage(browser, host);
  await openProject(page, project);
  await page.getByRole("button", { name: "layout" }).click();
  const menu = page.getByRole("menu", { name: "Layout" });
  await menu.getByRole("menuitemcheckbox", { name: "Game preview" }).click();
  const inspector = await box(page, "inspector");
  const preview = await box(page, "preview");
  assert.equal(Math.round(preview.x), Math.round(inspector.x));
  assert.ok(preview.y > inspector.y);
  assert.ok(Math.abs(preview.height / (preview.height + inspector.height) - 0.35) < 0.02);

  for (const name of ["Explorer", "Agents", "Terminal", "Inspector"]) {
    await menu.getByRole("menuitemcheckbox", { name }).click();
  }
  assert.deepEqual(await paneOrder(page), ["preview"]);
  assert.ok(await menu.getByRole("menuitemcheckbox", { name: "Game preview" }).isDisabled(), "the last pane stays");

  await menu.getByRole("menuitem", { name: "Reset layout" }).click();
  assert.equal(await menu.count(), 0, "reset closes the menu");
  assert.deepEqual(await paneOrder(page), ["explorer", "agents", "terminal", "inspector"]);
  await page.context().close();
});

test("at 900 px the panes stack in the fixed order and headers do not drag or maximize", async () => {
  const page = await openPage(browser, host, { width: 900, height: 800 });
  await openProject(page, project);
  assert.deepEqual(await paneOrder(page), ["agents", "terminal", "inspector", "explorer"]);
  assert.equal(await page.getByRole("button", { name: "layout" }).isVisible(), false);
  assert.equal(Math.round((await box(page, "explorer")).height), 360);
  assert.equal(Math.round((await box(page, "terminal")).height), 480);

  await page.locator("[data-pane='agents'] .pane-head").dblclick({ position: { x: 40, y: 15 } });
  assert.deepEqual(await paneOrder(page), ["agents", "terminal", "inspector", "explorer"]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("a resized line is saved once its drag ends, not while it moves", async () => {
  const page = await openPage(browser, host);
  await openProject(page, project);
  const saved = () =>
    page.evaluate(() => JSON.parse(localStorage.getItem("vexlor.layout.app.v1")).cols.map((c) => c.size));
  const before = await saved();
  const line = await page.locator(".sep-col").first().boundingBox();
  await page.mouse.move(line.x + line.width / 2, line.y + line.height / 2);
  await page.mouse.down();
  await page.mouse.move(line.x + 144, line.y + line.height / 2, { steps: 8 });
  assert.deepEqual(await saved(), before);
  await page.mouse.up();
  const after = await saved();
  assert.ok(after[0] > before[0] + 5, `the first column grew: ${after}`);
  assert.ok(Math.abs(after.reduce((a, b) => a + b, 0) - 100) < 0.01);

  await page.reload();
  await page.locator("[data-pane='explorer']").waitFor();
  const width = (await box(page, "explorer")).width;
  const main = (await page.locator(".main").boundingBox()).width;
  assert.ok(Math.abs((width / main) * 100 - after[0]) < 1, "the grid opens with the saved widths");
  await page.context().close();
});
