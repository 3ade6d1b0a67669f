// Starts the real host in serve mode with a private home folder and stand-in agent tools, and
// drives Debian's Chromium against it with playwright-core.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, chmodSync, rmSync, copyFileSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const vexlor = join(root, "build", "vexlor");
export const outputDir = join(root, "tests", "e2e", "output");

/** A commit identity for hosts whose agents or reviews commit in test repositories. */
export const gitIdentity = {
  GIT_AUTHOR_NAME: "T",
  GIT_AUTHOR_EMAIL: "t@example.com",
  GIT_COMMITTER_NAME: "T",
  GIT_COMMITTER_EMAIL: "t@example.com",
};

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

// The test user's login shell, which the host asks for PATH when it has no terminal: it reads no
// profile, so the host sees the test PATH as it is.
const loginShell = `#!/bin/sh
while [ "$#" -gt 1 ] && [ "$1" != -c ]; do shift; done
exec /bin/sh -c "$2"
`;

// Hosts still running when the test process exits: a test that failed before stopping its host
// must not leave it behind, nor keep the runner waiting on its output pipes.
const liveHosts = new Set();
process.on("exit", () => {
  for (const child of liveHosts) child.kill("SIGKILL");
});

// Starts `vexlor --serve`; resolves once it has printed its address. It sees only what the test
// sets up: a private home with its own XDG folders, login shell and git configuration, and a PATH
// of the stand-ins plus the system's own folders (never /usr/local/bin or an npm prefix, where
// real agent tools may be installed).
// options.tools: a folder put first on PATH (stand-in claude, codex, gemini);
// options.systemPath: false to leave the system's folders off PATH (no git, no real tools).
// options.program: another copy of the executable to run (one that may replace itself).
// options.args: more arguments after --serve.
export async function startHost(options = {}) {
  const home = options.home ?? tempDir("vexlor-home-");
  const pathParts = [];
  if (options.tools) pathParts.push(options.tools);
  if (options.systemPath !== false) pathParts.push("/usr/bin", "/bin");
  const private_ = join(home, ".vexlor-test");
  const runtime = join(private_, "runtime");
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  writeFileSync(join(private_, "gitconfig"), "", { flag: "a" });
  const env = {
    HOME: home,
    PATH: pathParts.join(":"),
    LANG: "C.UTF-8",
    SHELL: writeTool(private_, "login-shell", loginShell),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local", "share"),
    XDG_STATE_HOME: join(home, ".local", "state"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_RUNTIME_DIR: runtime,
    GIT_CONFIG_GLOBAL: join(private_, "gitconfig"),
    GIT_CONFIG_NOSYSTEM: "1",
    ...(options.env ?? {}),
  };
  const child = spawn(options.program ?? vexlor, ["--serve", ...(options.args ?? [])], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  liveHosts.add(child);
  child.once("exit", () => liveHosts.delete(child));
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
      // A child ended by a signal has no exit code, only the signal's name.
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await exited;
      }
      if (!options.home) rmSync(home, { recursive: true, force: true });
    },
  };
}

// `webgl: true` lets the page have (software) WebGL; without it the terminals draw with xterm's
// DOM renderer, whose rows the tests read as text.
export async function launchBrowser({ webgl = false } = {}) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      ...(webgl ? [] : ["--disable-webgl"]),
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// A page opened on the host, with console errors collected for the test to show on failure.
// The host keeps the open project, the recent ones and the layout for every page, whatever its
// origin; a test's page starts from what it put in its own storage instead. Forgetting them goes
// through the bridge from a plain file of the same origin, where no page code can write them back.
async function forgetPageState(page, host) {
  // A document of its own makes the browser ask for /favicon.ico, which the host does not have.
  const noIcon = (route) => route.fulfill({ status: 204 });
  await page.route("**/favicon.ico", noIcon);
  await page.goto(new URL("/favicon.svg", host.address).href);
  const bridge = new URL(host.address);
  bridge.protocol = "ws:";
  bridge.pathname = "/bridge";
  await page.evaluate(async (url) => {
    const ws = new WebSocket(url);
    await new Promise((resolve, reject) => {
      let next = 1;
      const keys = ["projects", "layout"];
      const send = () =>
        ws.send(JSON.stringify({ id: next, cmd: "state_set", args: { key: keys[next - 1], value: null } }));
      ws.onopen = send;
      ws.onerror = () => reject(new Error("could not reach the bridge"));
      ws.onmessage = (e) => {
        // Sessions' output comes as binary frames; only answers matter here.
        if (typeof e.data !== "string") return;
        const answer = JSON.parse(e.data);
        if (answer.id !== next) return;
        if (answer.err) return reject(new Error(answer.err));
        if (++next > keys.length) return resolve(ws.close());
        send();
      };
    });
  }, bridge.href);
  await page.unroute("**/favicon.ico", noIcon);
}

// `hostState: "keep"` opens what the host remembers (the project and layout of an earlier run).
export async function openPage(browser, host, viewport = { width: 1440, height: 900 }, { hostState = "forget" } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(String(e)));
  if (hostState !== "keep") await forgetPageState(page, host);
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
  // With the address it is about: "Failed to load resource" alone does not say which.
  page.on("console", (m) => {
    if (m.type() !== "error") return;
    const where = m.location()?.url;
    page.errors.push(where ? `${m.text()} (${where})` : m.text());
  });
  await forgetPageState(page, host);
  await page.goto(host.address + hash);
  return page;
}

// A page on `project` with notifications allowed, each one kept (title, body and the notification
// itself, for its click) for the test; console errors are collected for the test to show.
export async function openWithNotifications(browser, host, project) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  await context.grantPermissions(["notifications"], { origin: host.origin });
  await context.addInitScript((dir) => {
    localStorage.setItem("vexlor.projectDir", dir);
    const Real = window.Notification;
    window.__shown = [];
    window.Notification = class extends Real {
      constructor(title, options) {
        super(title, options);
        window.__shown.push({ title, body: options?.body ?? "", note: this });
      }
    };
  }, project);
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(String(e)));
  await page.goto(host.address);
  return page;
}

/** The notifications the page has shown so far, as { title, body }. */
export const shownNotifications = (page) =>
  page.evaluate(() => window.__shown.map(({ title, body }) => ({ title, body })));

// Opens a WebSocket from inside a page and reports whether it opened.
export function tryOpen(page, url) {
  return page.evaluate(
    (u) =>
      new Promise((resolve) => {
        const ws = new WebSocket(u);
        ws.onopen = () => {
          ws.close();
          resolve("open");
        };
        ws.onerror = () => resolve("refused");
      }),
    url,
  );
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

// The New agent dialog's check of its folder decides what shows under the field (the worktree box
// or a note); pressing Start before it answers would find a box that is not there yet, or a button
// that moves.
export function folderChecked(dialog) {
  return dialog.getByText("The agent works inside this folder.").waitFor();
}

/**
 * Presses Start once the dialog has checked its folder and waits for the dialog to close; a dialog
 * still open after the wait fails the test with what the dialog says (an error, a question).
 * `trust` answers the question about the project's programs with Trust.
 */
export async function pressStart(dialog, { trust = false } = {}) {
  await folderChecked(dialog);
  await dialog.getByRole("button", { name: /^Start / }).click();
  // A project whose files name programs (setup, checks) asks first; the user trusts their own.
  if (trust) await dialog.getByRole("button", { name: "Trust", exact: true }).click();
  try {
    await dialog.waitFor({ state: "hidden" });
  } catch (e) {
    const said = await dialog.innerText({ timeout: 1000 }).catch(() => "(gone)");
    throw new Error(`the New agent dialog stayed open after Start; it says:\n${said}`, { cause: e });
  }
}

/** Starts an agent from the New agent dialog in `folder`, in its own worktree or in the folder itself. */
export async function startAgent(page, folder, { provider = "Claude Code", worktree = false } = {}) {
  await page
    .getByRole("region", { name: "Agent swarm" })
    .getByRole("button", { name: "new agent", exact: true })
    .click();
  const dialog = page.getByRole("dialog", { name: "New agent" });
  await dialog.getByRole("radio", { name: new RegExp(provider) }).click();
  await dialog.getByLabel("Project folder").fill(folder);
  await folderChecked(dialog);
  if (worktree) {
    await dialog.getByRole("checkbox", { name: /^Own worktree/ }).check();
  } else if (await dialog.getByRole("checkbox", { name: /^Own worktree/ }).isVisible()) {
    await dialog.getByRole("checkbox", { name: /^Own worktree/ }).uncheck();
  }
  await pressStart(dialog);
}

// A value the host keeps in its state database, read as the host would assemble it (an object's
// members are rows of their own), by Python's SQLite module: Node 20 has none.
export function readHostState(home, key) {
  const script = `
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
value = None
for kind, member, text in db.execute(
        "SELECT kind, member, value FROM entries WHERE key = ? ORDER BY kind, member", (sys.argv[2],)):
    item = json.loads(text)
    if kind == 0:
        value = item
    elif isinstance(value, dict):
        value[member] = item
print(json.dumps(value))
`;
  const db = join(home, ".local", "state", "vexlor", "state.db");
  return JSON.parse(execFileSync("python3", ["-c", script, db, key], { encoding: "utf8" }));
}
