import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join, basename } from "node:path";
import { startHost, launchBrowser, openSavedProject, tempDir, writeTool } from "./harness.mjs";

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

function git(cwd, ...args) {
  execFileSync("git", args, { cwd, stdio: "ignore" });
}

// A repository with a committed tree, then one modified file at the top, one three levels down,
// an untracked file, a 1024-byte text file and a file holding a zero byte.
function makeProject() {
  const dir = tempDir("vexlor-project-");
  git(dir, "init", "-q", "-b", "main");
  git(dir, "config", "user.name", "Test");
  git(dir, "config", "user.email", "test@example.com");
  mkdirSync(join(dir, "src", "client"), { recursive: true });
  mkdirSync(join(dir, "deep", "er", "est"), { recursive: true });
  writeFileSync(join(dir, "main.lua"), "print('hi')\n");
  writeFileSync(join(dir, "src", "kb.txt"), "x".repeat(1023) + "\n");
  writeFileSync(join(dir, "src", "client", "ui.luau"), "return {}\n");
  writeFileSync(join(dir, "deep", "er", "est", "leaf.lua"), "local a = 1\n");
  writeFileSync(join(dir, "blob.bin"), Buffer.from([0x50, 0x4b, 0x00, 0x01]));
  git(dir, "add", ".");
  git(dir, "commit", "-q", "-m", "start");
  writeFileSync(join(dir, "main.lua"), "print('changed')\n");
  writeFileSync(join(dir, "deep", "er", "est", "leaf.lua"), "local a = 2\n");
  writeFileSync(join(dir, "notes.md"), "new\n");
  return dir;
}

// The explorer, the viewer and the preview side by side.
const layout = {
  cols: [
    { id: "c1", size: 30, panes: [{ id: "explorer", size: 100 }] },
    { id: "c2", size: 40, panes: [{ id: "inspector", size: 100 }] },
    { id: "c3", size: 30, panes: [{ id: "preview", size: 100 }] },
  ],
};

// Opens the page as a later run of the program would: the project folder chosen, the layout above saved.
function openProject(host, dir, hash) {
  return openSavedProject(browser, host, dir, { hash, storage: { "vexlor.layout.app.v1": JSON.stringify(layout) } });
}

describe("explorer and file viewer", () => {
  let host;
  let dir;

  before(async () => {
    host = await startHost();
    dir = makeProject();
  });

  after(async () => {
    await host?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test("lists the project with badges, follows changes on disk and opens folders", async () => {
    const page = await openProject(host, dir);
    const explorer = page.getByRole("region", { name: "Project files" });
    const tree = explorer.getByRole("tree", { name: `${basename(dir)} files` });
    const row = (name) =>
      tree.getByRole("treeitem").filter({ has: page.locator(".xp-name", { hasText: new RegExp(`^${name}$`) }) });

    await row("main.lua").locator(".xp-badge", { hasText: "M" }).waitFor();
    assert.equal(await row("notes.md").locator(".xp-badge").getAttribute("title"), "untracked");
    assert.equal(await row("notes.md").locator(".xp-badge").textContent(), "U");
    assert.equal(await row("blob.bin").locator(".xp-badge").count(), 0);
    await explorer.getByText("3 changed").waitFor();

    // A change three levels down marks its closed top folder; a clean folder gets no mark.
    assert.equal(await row("deep").getAttribute("aria-expanded"), "false");
    assert.equal(await row("deep").locator(".xp-dot").getAttribute("title"), "contains changes");
    assert.equal(await row("src").locator(".xp-dot").count(), 0);

    // Created outside the page: shows up at the next refresh, with no click.
    writeFileSync(join(dir, "spawned.lua"), "-- from an agent\n");
    await row("spawned.lua").waitFor({ timeout: 5000 });
    await row("spawned.lua").locator(".xp-badge", { hasText: "U" }).waitFor({ timeout: 5000 });

    await row("src").click();
    assert.equal(await row("src").getAttribute("aria-expanded"), "true");
    await row("client").click();
    await row("ui.luau").waitFor();
    // A new file in an open folder appears too.
    writeFileSync(join(dir, "src", "client", "late.lua"), "\n");
    await row("late.lua").waitFor({ timeout: 5000 });
    await row("src").click();
    assert.equal(await row("src").getAttribute("aria-expanded"), "false");
    await row("ui.luau").waitFor({ state: "detached" });
    assert.equal(await row("kb.txt").count(), 0);

    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("the viewer reads the selected file, reports binaries, and reloads", async () => {
    const page = await openProject(host, dir);
    const tree = page.getByRole("tree", { name: `${basename(dir)} files` });
    const viewer = page.getByRole("region", { name: "File" });
    await viewer.getByText("No file selected").waitFor();

    await tree.getByRole("treeitem", { name: /^src/ }).click();
    await tree.getByRole("treeitem", { name: /^kb\.txt/ }).click();
    const contents = viewer.getByRole("document", { name: "Contents of src/kb.txt" });
    await contents.waitFor();
    await viewer.getByText("1.0 KB", { exact: true }).waitFor();
    await viewer.getByText("read only").waitFor();
    assert.equal(await viewer.getByText(", showing the first 512 KB").count(), 0);
    assert.equal(await contents.locator(".fv-numbers").textContent(), "1\n2");

    writeFileSync(join(dir, "src", "kb.txt"), "one\ntwo\nthree\n");
    await viewer.getByRole("button", { name: "Reload file" }).click();
    await viewer.getByText("14 B", { exact: true }).waitFor();
    assert.equal(await contents.locator(".fv-text").textContent(), "one\ntwo\nthree\n");

    await tree.getByRole("treeitem", { name: /^blob\.bin/ }).click();
    await viewer.getByText("Binary file").waitFor();
    await viewer.getByText("This file is not text, so it can't be shown.").waitFor();

    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("the viewer highlights Luau by its keywords", async () => {
    const page = await openProject(host, dir);
    const tree = page.getByRole("tree", { name: `${basename(dir)} files` });
    const viewer = page.getByRole("region", { name: "File" });
    await tree.getByRole("treeitem", { name: /^deep/ }).click();
    await tree.getByRole("treeitem", { name: /^er/ }).click();
    await tree.getByRole("treeitem", { name: /^est/ }).click();
    await tree.getByRole("treeitem", { name: /^leaf\.lua/ }).click();
    const contents = viewer.getByRole("document", { name: "Contents of deep/er/est/leaf.lua" });
    const keyword = contents.locator(".cm-line span", { hasText: /^local$/ });
    await keyword.waitFor();
    const color = (el) => getComputedStyle(el).color;
    assert.notEqual(await keyword.evaluate(color), await contents.locator(".cm-line").first().evaluate(color));

    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("the preview pane holds its place", async () => {
    const page = await openProject(host, dir);
    const preview = page.getByRole("region", { name: "Game preview" });
    await preview.getByText("No agent is live in Studio").waitFor();
    await preview.getByText(/^Studio sync needs a Rojo project file in the project and Rojo installed\./).waitFor();
    await page.context().close();
  });
});

describe("settings", () => {
  let host;
  let tools;

  before(async () => {
    tools = tempDir("vexlor-tools-");
    writeTool(tools, "claude", 'echo "2.0.1 (Claude Code)"');
    // Only the stand-in folder on PATH: agent tools installed on this machine must not count.
    host = await startHost({ tools, systemPath: false });
  });

  after(async () => {
    await host?.stop();
    if (tools) rmSync(tools, { recursive: true, force: true });
  });

  test("lists the agent tools with versions and install commands, and checks again", async () => {
    const page = await openProject(host, "/tmp", "#/settings");
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    const tools = page.getByRole("list", { name: "Agent tools" });
    await tools.getByRole("listitem").nth(5).waitFor();
    assert.equal(await tools.getByRole("listitem").count(), 6);
    const claude = tools.getByRole("listitem").filter({ hasText: "Claude Code" });
    await claude.getByText(/^2\.0\.1 \(Claude Code\) at .*\/claude$/).waitFor();
    assert.equal(await tools.getByText("Installed", { exact: true }).count(), 1);
    assert.equal(await tools.getByText("Not found", { exact: true }).count(), 5);
    await tools.getByText("npm install -g @openai/codex").waitFor();
    await tools.getByText("npm install -g @google/gemini-cli").waitFor();
    assert.equal(await tools.getByText("npm install -g @anthropic-ai/claude-code").count(), 0);
    assert.equal(await tools.getByText("Antigravity").count(), 0);

    await page.getByRole("button", { name: "Check again" }).click();
    await page.getByText("Found 1 of 6 agent CLIs").waitFor();
    await page.getByRole("button", { name: "Check again" }).waitFor();

    await page.getByText("Vexlor 0.1.1", { exact: true }).waitFor();
    await page.getByText("Vexlor checks for updates when it starts and every few hours.").waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
