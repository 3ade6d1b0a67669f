import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startUpdatableHost, launchBrowser, openPage, tempDir } from "./harness.mjs";

// Signs `pack` with a fresh key, offers it from a local release server with `manifest`'s fields,
// and starts a copy of the program that updates from there. `sendPackage` answers the download.
async function startRelease(pack, manifest, sendPackage = (res) => res.end(pack)) {
  const dir = tempDir("vexlor-update-");
  let server;
  try {
    writeFileSync(join(dir, "package"), pack);
    execFileSync("minisign", ["-G", "-W", "-p", join(dir, "key.pub"), "-s", join(dir, "key.sec")]);
    execFileSync("minisign", ["-S", "-s", join(dir, "key.sec"), "-m", join(dir, "package")]);
    const signature = readFileSync(join(dir, "package.minisig")).toString("base64");

    server = createServer(async (req, res) => {
      const base = `http://127.0.0.1:${server.address().port}`;
      if (req.url === "/updates/latest.json") {
        res.setHeader("content-type", "application/json");
        res.end(JSON.stringify({ ...manifest, platforms: { "linux-x86_64": { url: `${base}/package`, signature } } }));
      } else if (req.url === "/package") {
        await sendPackage(res);
      } else {
        res.statusCode = 404;
        res.end();
      }
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));

    const host = await startUpdatableHost(dir, `http://127.0.0.1:${server.address().port}`, join(dir, "key.pub"));
    return {
      dir,
      host,
      async stop() {
        await host.stop();
        server.close();
        rmSync(dir, { recursive: true, force: true });
      },
    };
  } catch (e) {
    server?.close();
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
}

// A copy of the program updates itself from a local release server over the real bridge, then
// restarts into what it installed.
let viaBridge;
let browser;
const next = '#!/bin/sh\necho "restarted with $*"\nexec sleep 60\n';

before(async () => {
  viaBridge = await startRelease(next, {
    version: "9.0.0",
    notes: "Everything is new.",
    pub_date: "2026-12-01T10:00:00Z",
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await viaBridge?.stop();
});

test("check, download with progress, install and restart through the bridge", async () => {
  const { host, dir } = viaBridge;
  let output = "";
  host.child.stdout.on("data", (chunk) => {
    output += chunk;
  });
  const page = await openPage(browser, host);
  const seen = await page.evaluate(
    async (url) => {
      const ws = new WebSocket(url);
      await new Promise((resolve) => ws.addEventListener("open", resolve, { once: true }));
      const events = [];
      const answers = new Map();
      ws.addEventListener("message", (m) => {
        if (typeof m.data !== "string") return;
        const frame = JSON.parse(m.data);
        if (frame.event === "updater-progress") events.push(frame.payload.event);
        else answers.get(frame.id)?.(frame);
      });
      let id = 0;
      const call = (cmd) =>
        new Promise((resolve) => {
          answers.set(++id, resolve);
          ws.send(JSON.stringify({ id, cmd, args: {} }));
        });
      const found = await call("updater.check");
      const installed = await call("updater.download_and_install");
      ws.send(JSON.stringify({ id: 99, cmd: "process.restart", args: {} }));
      return { found, installed, events };
    },
    `ws://127.0.0.1:${new URL(host.origin).port}/bridge?key=${host.key}`,
  );

  assert.deepEqual(seen.found.ok, {
    version: "9.0.0",
    current_version: "0.1.1",
    body: "Everything is new.",
    date: "2026-12-01T10:00:00Z",
  });
  assert.deepEqual(seen.installed, { id: 2, ok: null });
  assert.equal(seen.events[0], "Started");
  assert.equal(seen.events.at(-1), "Finished");
  assert.ok(seen.events.slice(1, -1).every((e) => e === "Progress"));

  const deadline = Date.now() + 15000;
  while (!output.includes("restarted with --serve") && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.match(output, /restarted with --serve\n/);
  assert.equal(readFileSync(join(dir, "app", "vexlor"), "utf8"), next);
  await page.context().close();
});

describe("update bar", () => {
  const version = "9.0.0";
  const size = 10 * 1024 * 1024;
  let update;
  let host;
  let release;
  let held;

  before(async () => {
    // An executable script padded to 10 MiB; the padding is never read by the shell.
    const pack = Buffer.alloc(size, "#");
    pack.write(next);
    pack.write("\n", size - 1);
    held = new Promise((resolve) => (release = resolve));
    // Sends half the package, then holds the rest until the test lets it go.
    update = await startRelease(pack, { version, notes: "Faster agents.\nA new bar." }, async (res) => {
      res.setHeader("content-length", String(size));
      for (let sent = 0; sent < size / 2; sent += 1 << 20) res.write(pack.subarray(sent, sent + (1 << 20)));
      await held;
      res.end(pack.subarray(size / 2));
    });
    host = update.host;
  });

  after(async () => {
    release?.();
    await update?.stop();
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
