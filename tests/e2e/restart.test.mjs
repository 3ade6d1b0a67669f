import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startHost, launchBrowser, openPage } from "./harness.mjs";

// Serve mode restarting itself (as after an update) comes back on the same port and key, and an
// open page finds it again without being reopened.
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

async function waitFor(what, check, ms = 20000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
}

test("the page cannot be framed, drops the key from its address, and reconnects after a restart", async () => {
  let output = "";
  host.child.stdout.on("data", (chunk) => {
    output += chunk;
  });
  const page = await openPage(browser, host);
  const response = await page.request.get(host.address);
  assert.equal(response.headers()["x-frame-options"], "DENY");
  assert.match(response.headers()["content-security-policy"], /frame-ancestors 'none'/);

  await waitFor("the key to leave the address", () => !page.url().includes("key="));
  assert.equal(await page.evaluate(() => sessionStorage.getItem("vexlor.key")), host.key);

  await page.evaluate(
    (url) => {
      const ws = new WebSocket(url);
      ws.addEventListener("open", () => ws.send(JSON.stringify({ id: 1, cmd: "process.restart", args: {} })));
    },
    `ws://127.0.0.1:${new URL(host.origin).port}/bridge?key=${host.key}`,
  );

  await waitFor("the address printed again", () => output.includes(host.address));
  await waitFor("the page to say it reconnected", async () =>
    (await page.locator(".toasts").textContent()).includes("Reconnected to Vexlor"),
  );

  // A reload finds the key in the tab's own storage.
  await page.reload();
  const answered = await page.evaluate(async (port) => {
    const key = sessionStorage.getItem("vexlor.key");
    const ws = new WebSocket(`ws://127.0.0.1:${port}/bridge?key=${key}`);
    await new Promise((resolve, reject) => {
      ws.addEventListener("open", resolve, { once: true });
      ws.addEventListener("close", reject, { once: true });
    });
    return true;
  }, new URL(host.origin).port);
  assert.equal(answered, true);
  assert.equal(page.url().includes("key="), false);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
