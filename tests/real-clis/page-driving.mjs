// Driving the page as a person does, for the tests with the real agent CLIs: a watch on an agent
// row's status and summary, typing at human speed.

import assert from "node:assert/strict";
import { removeHome } from "../model-server/homes.mjs";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const pane = (page) => page.getByRole("region", { name: "Agent swarm" });
export const firstRow = (page) => pane(page).getByRole("listitem").first();

// The row's status as its label says it ("Codex #1, Scripting, needs you") and its summary line,
// sampled every 100 ms into `seen` as [status, line] on each change.
export function watchRow(page) {
  const seen = [];
  let stopped = false;
  const loop = (async () => {
    while (!stopped) {
      const row = firstRow(page);
      const label = await row
        .locator(".arow-hit")
        .getAttribute("aria-label", { timeout: 500 })
        .catch(() => null);
      const line = await row
        .locator(".arow-line-text")
        .innerText({ timeout: 500 })
        .catch(() => "");
      if (label) {
        const status = label.split(", ").at(-1);
        const last = seen.at(-1);
        if (!last || last[0] !== status || last[1] !== line) seen.push([status, line]);
      }
      await sleep(100);
    }
  })();
  return {
    seen,
    now: () => seen.at(-1) ?? [null, ""],
    mark: () => seen.length,
    since: (mark) => seen.slice(mark).map(([s]) => s),
    async stop() {
      stopped = true;
      await loop;
    },
  };
}

export async function until(check, what, timeout, explain = () => "") {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${what}\n${await explain()}`);
    await sleep(100);
  }
}

export const screen = async (page) =>
  (
    await page
      .getByRole("region", { name: "Terminals" })
      .locator(".term-host .xterm-rows")
      .first()
      .innerText()
      .catch(() => "")
  ).replace(/\u00a0/g, " ");

// Typed as a person types: a burst of keys with Enter in it reads as a paste to Codex and Gemini CLI.
export async function typeLine(page, text) {
  await page.getByRole("region", { name: "Terminals" }).locator(".term-host .xterm").first().click();
  await page.keyboard.type(text, { delay: 30 });
  await sleep(500);
  await page.keyboard.press("Enter");
}

// Squeezes runs of the same status: ["idle", "working", "working", "needs you"] → ["idle", "working", "needs you"].
export const squeeze = (list) => list.filter((s, i) => s !== list[i - 1]);

/** Ends what a test started, whichever of it got going; the home stays with VEXLOR_KEEP_HOMES. */
export async function tearDown({ watch, page, host, server, home }) {
  await watch?.stop();
  await page
    ?.context()
    .close()
    .catch(() => undefined);
  await host?.stop();
  await server.close();
  if (!process.env.VEXLOR_KEEP_HOMES) removeHome(home);
}
