import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startUpdatableHost, launchBrowser, openPage, tempDir } from "./harness.mjs";

// A copy of the program updates itself from a local release server over the real bridge, then
// restarts into what it installed.
let dir;
let server;
let host;
let browser;
const next = '#!/bin/sh\necho "restarted with $*"\nexec sleep 60\n';

before(async () => {
  dir = tempDir("vexlor-update-");
  execFileSync("minisign", ["-G", "-W", "-p", join(dir, "key.pub"), "-s", join(dir, "key.sec")]);
  writeFileSync(join(dir, "package"), next);
  execFileSync("minisign", ["-S", "-s", join(dir, "key.sec"), "-m", join(dir, "package")]);
  const signature = readFileSync(join(dir, "package.minisig")).toString("base64");

  server = createServer((req, res) => {
    const base = `http://127.0.0.1:${server.address().port}`;
    if (req.url === "/updates/latest.json") {
      res.setHeader("content-type", "application/json");
      res.end(
        JSON.stringify({
          version: "9.0.0",
          notes: "Everything is new.",
          pub_date: "2026-12-01T10:00:00Z",
          platforms: { "linux-x86_64": { url: `${base}/package`, signature } },
        }),
      );
    } else if (req.url === "/package") {
      res.end(next);
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));

  host = await startUpdatableHost(dir, `http://127.0.0.1:${server.address().port}`, join(dir, "key.pub"));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  server?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test("check, download with progress, install and restart through the bridge", async () => {
  let output = "";
  host.child.stdout.on("data", (chunk) => {
    output += chunk;
  });
  const page = await openPage(browser, host);
  const seen = await page.evaluate(async (url) => {
    const ws = new WebSocket(url);
    await new Promise((resolve) => ws.addEventListener("open", resolve, { once: true }));
    const events = [];
    const answers = new Map();
    ws.addEventListener("message", (m) => {
      const frame = JSON.parse(m.data);
      if (frame.event) events.push(frame.payload.event);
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
  }, `ws://127.0.0.1:${new URL(host.origin).port}/bridge?key=${host.key}`);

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
