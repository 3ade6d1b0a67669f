import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:net";
import { rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { startHost, launchBrowser, openPage, openProject, tempDir, tryOpen } from "./harness.mjs";

// Serve mode restarting itself (as after an update), or started again by hand, comes back on the
// same port and key, and an open page finds it again without being reopened.
let host;
let browser;

before(async () => {
  // A restart runs with the same arguments, --new-key too: the key must stay the one pages hold.
  host = await startHost({ args: ["--new-key"] });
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

const portOf = (host) => Number(new URL(host.origin).port);

test("the key and the port are kept across runs, and --new-key replaces the key", async () => {
  const home = tempDir("vexlor-home-");
  const kept = join(home, ".local", "state", "vexlor", "serve.json");
  const first = await startHost({ home });
  await waitFor("the note on the new key", () => first.stderr().includes(`the key is new and kept in ${kept}`));
  await first.stop();
  assert.equal(statSync(kept).mode & 0o777, 0o600);

  const second = await startHost({ home });
  assert.equal(second.address, first.address);
  await waitFor("the note on the kept key", () => second.stderr().includes(`the key is the one kept in ${kept}`));
  await second.stop();

  // The port served on last is taken meanwhile: another one, and a word about it.
  const blocker = createServer();
  await new Promise((resolve) => blocker.listen(portOf(first), "127.0.0.1", resolve));
  const third = await startHost({ home, args: ["--new-key"] });
  try {
    assert.notEqual(third.key, first.key);
    assert.notEqual(portOf(third), portOf(first));
    await waitFor("the notes on the port and the new key", () =>
      ["served on last time, is taken", `serving on port ${portOf(third)} instead`, "no longer connect"].every((part) =>
        third.stderr().includes(part),
      ),
    );
    const page = await openPage(browser, third);
    const bridge = `ws://127.0.0.1:${portOf(third)}/bridge?key=`;
    assert.equal(await tryOpen(page, bridge + first.key), "refused");
    assert.equal(await tryOpen(page, bridge + third.key), "open");
    await page.context().close();
  } finally {
    blocker.close();
    await third.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

test("a page shows within seconds that its host is gone, and reconnects by itself when it runs again", async () => {
  const home = tempDir("vexlor-home-");
  const project = tempDir("vexlor-project-");
  let running = await startHost({ home });
  try {
    const page = await openPage(browser, running);
    await page.getByLabel("Project folder").waitFor();
    const gone = page.getByRole("alertdialog", { name: "Vexlor is gone" });

    // Killed: nothing of it says goodbye.
    running.child.kill("SIGKILL");
    await gone.waitFor({ timeout: 5000 });
    assert.match(await gone.innerText(), /Start Vexlor again \(vexlor --serve\); this page reconnects by itself/);
    await running.stop();

    running = await startHost({ home });
    await gone.waitFor({ state: "hidden", timeout: 15000 });
    await page.locator(".toasts").getByText("Reconnected to Vexlor").waitFor();
    // The same tab, not reloaded, works again: opening a project asks the host.
    await openProject(page, project);

    // Frozen: the connection stays open but nothing comes through it any more.
    running.child.kill("SIGSTOP");
    try {
      await gone.waitFor({ timeout: 10000 });
    } finally {
      running.child.kill("SIGCONT");
    }
    await gone.waitFor({ state: "hidden", timeout: 15000 });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    await running.stop();
    rmSync(home, { recursive: true, force: true });
    rmSync(project, { recursive: true, force: true });
  }
});
