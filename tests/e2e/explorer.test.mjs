import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join, basename } from "node:path";
import { startHost, startUpdatableHost, launchBrowser, openPage, tempDir, writeTool } from "./harness.mjs";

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

// Opens the page with the project folder already chosen, as a later run of the program would.
async function openProject(host, dir, hash = "") {
  const page = await openPage(browser, host);
  await page.evaluate(
    ([d, l]) => {
      localStorage.setItem("vexlor.projectDir", d);
      localStorage.setItem("vexlor.layout.app.v1", l);
    },
    [dir, JSON.stringify(layout)],
  );
  // A change of the fragment alone would not load the page again.
  await page.goto("about:blank");
  await page.goto(host.address + hash);
  return page;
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
    const row = (name) => tree.getByRole("treeitem").filter({ has: page.locator(".xp-name", { hasText: new RegExp(`^${name}$`) }) });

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

  test("the preview pane holds its place", async () => {
    const page = await openProject(host, dir);
    const preview = page.getByRole("region", { name: "Game preview" });
    await preview.getByText("Live game preview is coming").waitFor();
    await preview.getByText(/^It will show your place from Roblox Studio once Studio sync lands\./).waitFor();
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
    await tools.getByRole("listitem").nth(2).waitFor();
    assert.equal(await tools.getByRole("listitem").count(), 3);
    const claude = tools.getByRole("listitem").filter({ hasText: "Claude Code" });
    await claude.getByText(/^2\.0\.1 \(Claude Code\) at .*\/claude$/).waitFor();
    assert.equal(await tools.getByText("Installed", { exact: true }).count(), 1);
    assert.equal(await tools.getByText("Not found", { exact: true }).count(), 2);
    await tools.getByText("npm install -g @openai/codex").waitFor();
    await tools.getByText("npm install -g @google/gemini-cli").waitFor();
    assert.equal(await tools.getByText("npm install -g @anthropic-ai/claude-code").count(), 0);
    assert.equal(await tools.getByText("Antigravity").count(), 0);

    await page.getByRole("button", { name: "Check again" }).click();
    await page.getByText("Found 1 of 3 agent CLIs").waitFor();
    await page.getByRole("button", { name: "Check again" }).waitFor();

    await page.getByText("Vexlor 0.1.1", { exact: true }).waitFor();
    await page.getByText("Vexlor checks for updates when it starts and every few hours.").waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("update bar", () => {
  const version = "9.0.0";
  const size = 10 * 1024 * 1024;
  const script = '#!/bin/sh\necho "restarted with $*"\nexec sleep 60\n';
  let dir;
  let server;
  let host;
  let release;
  let held;

  before(async () => {
    dir = tempDir("vexlor-update-");
    // An executable script padded to 10 MiB; the padding is never read by the shell.
    const pack = Buffer.alloc(size, "#");
    pack.write(script);
    pack.write("\n", size - 1);
    writeFileSync(join(dir, "package"), pack);
    execFileSync("minisign", ["-G", "-W", "-p", join(dir, "key.pub"), "-s", join(dir, "key.sec")], { stdio: "ignore" });
    execFileSync("minisign", ["-S", "-s", join(dir, "key.sec"), "-m", join(dir, "package")], { stdio: "ignore" });
    const signature = readFileSync(join(dir, "package.minisig")).toString("base64");
    held = new Promise((resolve) => (release = resolve));

    // Sends half the package, then holds the rest until the test lets it go.
    server = createServer(async (req, res) => {
      const base = `http://127.0.0.1:${server.address().port}`;
      if (req.url === "/updates/latest.json") {
        res.setHeader("content-type", "application/json");
        res.end(JSON.stringify({ version, notes: "Faster agents.\nA new bar.", platforms: { "linux-x86_64": { url: `${base}/package`, signature } } }));
      } else if (req.url === "/package") {
        res.setHeader("content-length", String(size));
        for (let sent = 0; sent < size / 2; sent += 1 << 20) res.write(pack.subarray(sent, sent + (1 << 20)));
        await held;
        res.end(pack.subarray(size / 2));
      } else {
        res.statusCode = 404;
        res.end();
      }
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));

    host = await startUpdatableHost(dir, `http://127.0.0.1:${server.address().port}`, join(dir, "key.pub"));
  });

  after(async () => {
    release?.();
    await host?.stop();
    server?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test("offers the newer version with its notes, and Later hides it", async () => {
    const page = await openPage(browser, host);
    const bar = page.getByRole("status").filter({ hasText: `Vexlor ${version} is available.` });
    await bar.waitFor({ timeout: 10000 });
    await bar.getByRole("button", { name: "what's new" }).click();
    await bar.getByText("A new bar.").waitFor();
    await bar.getByRole("button", { name: "hide notes" }).click();
    await bar.getByText("A new bar.").waitFor({ state: "detached" });
    await bar.getByRole("button", { name: "Later" }).click();
    await bar.waitFor({ state: "detached" });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("downloads with a percentage, installs and restarts", async () => {
    let output = "";
    host.child.stdout.on("data", (chunk) => {
      output += chunk;
    });
    const page = await openPage(browser, host);
    const bar = page.getByRole("status").filter({ hasText: `Vexlor ${version}` });
    await bar.getByRole("button", { name: "Update and restart" }).click({ timeout: 10000 });
    await bar.getByText(/^Downloading Vexlor 9\.0\.0 \(\d+%, \d+\.\d MB\)\.\.\.$/).waitFor();
    assert.equal(await bar.locator(".update-track").count(), 1);
    assert.equal(await bar.getByRole("button", { name: "Update and restart" }).count(), 0);
    release();

    const deadline = Date.now() + 20000;
    while (!output.includes("restarted with --serve") && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.match(output, /restarted with --serve\n/);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
