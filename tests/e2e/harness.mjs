// Starts the real host in serve mode with a private home folder and stand-in agent tools, and
// drives Debian's Chromium against it with playwright-core.
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, chmodSync, rmSync, copyFileSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const vexlor = join(root, "build", "vexlor");
export const outputDir = join(root, "tests", "e2e", "output");

export function tempDir(prefix = "vexlor-e2e-") {
  return mkdtempSync(join(tmpdir(), prefix));
}

// Writes an executable script into dir.
export function writeTool(dir, name, body) {
  mkdirSync(dir, { recursive: true });
  const path = join(dir, name);
  writeFileSync(path, body.startsWith("#!") ? body : `#!/bin/sh\n${body}\n`);
  chmodSync(path, 0o755);
  return path;
}

// Starts `vexlor --serve`; resolves once it has printed its address.
// options.tools: a folder put first on PATH (stand-in claude, codex, gemini);
// options.systemPath: false to leave the system's folders off PATH (no git, no real tools).
// options.program: another copy of the executable to run (one that may replace itself).
export async function startHost(options = {}) {
  const home = options.home ?? tempDir("vexlor-home-");
  const pathParts = [];
  if (options.tools) pathParts.push(options.tools);
  if (options.systemPath !== false) pathParts.push("/usr/local/bin", "/usr/bin", "/bin");
  const env = {
    HOME: home,
    PATH: pathParts.join(":"),
    LANG: "C.UTF-8",
    XDG_CONFIG_HOME: join(home, ".config"),
    GIT_CONFIG_NOSYSTEM: "1",
    ...(options.env ?? {}),
  };
  const child = spawn(options.program ?? vexlor, ["--serve"], { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => {
    stderr += chunk;
  });
  const address = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`host printed no address; stderr: ${stderr}`)), 15000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const line = out.split("\n").find((l) => l.startsWith("http://127.0.0.1:"));
      if (line) {
        clearTimeout(timer);
        resolve(line.trim());
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`host exited with ${code}: ${stderr}`));
    });
  });
  const url = new URL(address);
  return {
    child,
    home,
    address,
    origin: url.origin,
    key: url.searchParams.get("key"),
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await exited;
      }
      if (!options.home) rmSync(home, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// A page opened on the host, with console errors collected for the test to show on failure.
export async function openPage(browser, host, viewport = { width: 1440, height: 900 }) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(String(e)));
  await page.goto(host.address);
  return page;
}

// A page on a project folder an earlier run saved. Storage (`storage` adds keys) is seeded before the
// first load so the page loads once; console errors are collected too, for the test to show.
export async function openSavedProject(
  browser,
  host,
  dir,
  { viewport = { width: 1440, height: 900 }, storage = {}, hash = "" } = {},
) {
  const context = await browser.newContext({ viewport });
  await context.addInitScript(
    (items) => {
      for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
    },
    { "vexlor.projectDir": dir, ...storage },
  );
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(String(e)));
  page.on("console", (m) => m.type() === "error" && page.errors.push(m.text()));
  await page.goto(host.address + hash);
  return page;
}

// Sets the project folder through the project chooser and waits for the workspace.
export async function openProject(page, dir) {
  const field = page.getByLabel("Project folder");
  await field.waitFor();
  await field.fill(dir);
  await page.getByRole("button", { name: /^Open / }).click();
  await page.locator(".frame:not([data-view='onboarding'])").waitFor();
}

// An install replaces the running executable, so update tests run a copy of it, pointed at a
// release server and a minisign public key file of the test's own.
export async function startUpdatableHost(dir, endpoint, publicKeyFile, options = {}) {
  mkdirSync(join(dir, "app"));
  const program = join(dir, "app", "vexlor");
  copyFileSync(vexlor, program);
  chmodSync(program, 0o755);
  return startHost({
    ...options,
    program,
    env: {
      ...(options.env ?? {}),
      VEXLOR_UPDATE_ENDPOINT: endpoint,
      VEXLOR_UPDATE_PUBKEY: readFileSync(publicKeyFile).toString("base64"),
    },
  });
}
