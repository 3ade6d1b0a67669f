// Twenty agents printing without pause, one terminal tab open: how much of the page's main thread
// goes to long tasks, how fast a click is answered, and how often each agent's status line changes.
// The baseline is the same page with the same twenty agents sitting idle at a prompt, measured in
// the same run. Needs build/vexlor (npm run build, then the host build).
//   node bench/terminal_flood.mjs [seconds=10]
import { startHost, launchBrowser, tempDir, writeTool } from "../tests/e2e/harness.mjs";
import { rmSync } from "node:fs";

const SECONDS = Number(process.argv[2] ?? 10);
const AGENTS = 20;

// Waits at a prompt until told to flood, so both phases run the very same sessions.
const TOOL = `#!/bin/sh
if [ "$1" = "--version" ]; then echo "9.9.9"; exit 0; fi
echo "ready"
read go
i=0
while :; do i=$((i+1)); echo "building project step $i: compiling module with some words in it"; done
`;

async function measure(page, seconds) {
  return page.evaluate(async (ms) => {
    const tasks = [];
    const observer = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) tasks.push(e.duration);
    });
    observer.observe({ type: "longtask", buffered: false });

    // Status-line changes per agent row: the row's line text, compared with its last value.
    const lines = new Map();
    let changes = 0;
    const sample = () => {
      for (const el of document.querySelectorAll("[aria-label='Agent swarm'] li [class^='arow-line']")) {
        const row = el.closest("li");
        if (lines.has(row) && lines.get(row) !== el.textContent) changes++;
        lines.set(row, el.textContent);
      }
    };
    const mo = new MutationObserver(sample);
    const rows = document.querySelector("[aria-label='Agent swarm']");
    if (rows) mo.observe(rows, { subtree: true, characterData: true, childList: true });

    // Click latency: a press on the tab strip answered by the next frame.
    const clicks = [];
    const tab = document.querySelector("[aria-label='Terminal views'] [role=tab][aria-selected=true]");
    const end = performance.now() + ms;
    while (performance.now() < end) {
      const t0 = performance.now();
      await new Promise((resolve) => {
        tab.addEventListener("click", () => requestAnimationFrame(() => resolve()), { once: true });
        tab.click();
      });
      clicks.push(performance.now() - t0);
      await new Promise((r) => setTimeout(r, 250));
    }
    observer.disconnect();
    mo.disconnect();
    clicks.sort((a, b) => a - b);
    const perAgentPerSecond = changes / Math.max(1, lines.size) / (ms / 1000);
    return {
      longTasks: tasks.length,
      longTaskMs: Math.round(tasks.reduce((a, b) => a + b, 0)),
      longestMs: Math.round(Math.max(0, ...tasks)),
      clickMedianMs: Math.round(clicks[Math.floor(clicks.length / 2)]),
      clickWorstMs: Math.round(clicks[clicks.length - 1]),
      statusLinesPerAgentPerSecond: perAgentPerSecond.toFixed(2),
    };
  }, seconds * 1000);
}

const tools = tempDir("vexlor-bench-tools-");
for (const name of ["claude", "codex", "gemini"]) writeTool(tools, name, TOOL);
const folder = tempDir("vexlor-bench-dir-");
const host = await startHost({ tools });
const browser = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  await context.addInitScript((d) => localStorage.setItem("vexlor.projectDir", d), folder);
  const page = await context.newPage();
  await page.goto(host.address);
  const swarm = page.getByRole("region", { name: "Agent swarm" });
  for (let i = 0; i < AGENTS; i++) {
    await swarm.getByRole("button", { name: "new agent", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "New agent" });
    await dialog.getByLabel("Project folder").fill(folder);
    await dialog.getByRole("button", { name: /^Start / }).click();
    await dialog.waitFor({ state: "hidden" });
  }
  await page.waitForTimeout(1000);

  const idle = await measure(page, SECONDS);
  // Every session gets its go through the instruction line of the feed tab, then the last one's
  // terminal is opened while all of them print.
  const terminals = page.getByRole("region", { name: "Terminals" });
  const strip = () => terminals.getByRole("tablist", { name: "Terminal views" });
  await strip()
    .getByRole("tab", { name: /^all output/ })
    .click();
  for (const row of await swarm.locator("li").all()) {
    await row.locator("button[aria-pressed]").first().click();
    await strip()
      .getByRole("tab", { name: /^all output/ })
      .click();
    await terminals.getByRole("textbox", { name: /^Instruction for/ }).fill("go");
    await terminals.getByRole("textbox", { name: /^Instruction for/ }).press("Enter");
  }
  await strip().getByRole("tab").nth(1).click();
  await page.waitForTimeout(1000);
  const flood = await measure(page, SECONDS);

  console.log(`twenty agents, ${SECONDS} s each, one terminal tab open`);
  console.table({ idle, flood });
} finally {
  await browser.close();
  await host.stop();
  rmSync(tools, { recursive: true, force: true });
  rmSync(folder, { recursive: true, force: true });
}
