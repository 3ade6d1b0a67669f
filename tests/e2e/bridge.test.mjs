import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { startHost, launchBrowser, openPage, tryOpen } from "./harness.mjs";

let host;
let browser;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

test("the page loads from the executable and shows the host's version", async () => {
  const page = await openPage(browser, host);
  await page.locator(".statusbar").getByText("v0.1.1, linux x86_64").waitFor();
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("the bridge refuses a missing key, a wrong key and a foreign origin", async () => {
  const page = await openPage(browser, host);
  const bridge = `ws://127.0.0.1:${new URL(host.origin).port}/bridge`;
  assert.equal(await tryOpen(page, bridge), "refused");
  assert.equal(await tryOpen(page, `${bridge}?key=${host.key.slice(0, -1)}x`), "refused");
  assert.equal(await tryOpen(page, `${bridge}?key=${host.key}`), "open");

  // The right key from a page of another origin is still refused.
  const foreign = createServer((_, res) => res.end("<!doctype html><title>elsewhere</title>"));
  await new Promise((resolve) => foreign.listen(0, "127.0.0.1", resolve));
  const other = await page.context().newPage();
  await other.goto(`http://127.0.0.1:${foreign.address().port}/`);
  assert.equal(await tryOpen(other, `${bridge}?key=${host.key}`), "refused");
  foreign.close();
  await page.context().close();
});

test("a malformed frame gets an error and the connection serves the next request", async () => {
  const page = await openPage(browser, host);
  const answers = await page.evaluate(
    (url) =>
      new Promise((resolve) => {
        const ws = new WebSocket(url);
        const got = [];
        ws.onopen = () => {
          ws.send("{this is not json");
          ws.send(JSON.stringify({ id: 2, cmd: "app_info" }));
        };
        ws.onmessage = (m) => {
          if (typeof m.data !== "string") return;
          // Events of other pages' agents reach this connection too; only replies carry an id.
          const message = JSON.parse(m.data);
          if (!("id" in message)) return;
          got.push(message);
          if (got.length === 2) resolve(got);
        };
      }),
    `ws://127.0.0.1:${new URL(host.origin).port}/bridge?key=${host.key}`,
  );
  assert.equal(answers[0].id, null);
  assert.match(answers[0].err, /^malformed request: /);
  assert.deepEqual(answers[1], { id: 2, ok: { version: "0.1.1", os: "linux", arch: "x86_64" } });
  await page.context().close();
});

// The host closes a connection that breaks its rules with a code that says why, and the page reads
// that code rather than a dropped connection's 1006.
test("a frame past the host's limit closes the connection with 1009", async () => {
  const page = await openPage(browser, host);
  const closed = await page.evaluate(
    (url) =>
      new Promise((resolve) => {
        const ws = new WebSocket(url);
        ws.onopen = () => ws.send("x".repeat(17 * 1024 * 1024));
        ws.onclose = (e) => resolve({ code: e.code, wasClean: e.wasClean });
      }),
    `ws://127.0.0.1:${new URL(host.origin).port}/bridge?key=${host.key}`,
  );
  assert.deepEqual(closed, { code: 1009, wasClean: true });
  await page.context().close();
});
