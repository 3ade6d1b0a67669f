// End-to-end terminal output rate: a program in a session prints a large coloured file while its
// terminal is open in the served page, against the same bytes written straight into a bare xterm.js
// of the same size in the same browser. Both use xterm's DOM renderer. Needs build/vexlor.
// One uncounted round on each side first, then the two alternate.
//   node bench/terminal_throughput.mjs [MiB=24] [runs=5]
import { createRequire } from "node:module";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startHost, launchBrowser, openSavedProject, tempDir, writeTool } from "../tests/e2e/harness.mjs";
import { colouredText } from "./coloured_text.mjs";

const MIB = Number(process.argv[2] ?? 24);
const RUNS = Number(process.argv[3] ?? 5);
const require = createRequire(import.meta.url);

const TOOL = (file) => `#!/bin/sh
if [ "$1" = "--version" ]; then echo "9.9.9"; exit 0; fi
stty -echo
while read go; do
  if [ "$go" = size ]; then echo "END-size $(stty size)"; else cat '${file}'; echo "END-$go"; fi
done
`;

const work = tempDir("vexlor-bench-");
const text = colouredText(MIB * 1024 * 1024);
const file = join(work, "output.txt");
writeFileSync(file, text.replace(/\r\n/g, "\n"));
const tools = join(work, "tools");
for (const name of ["claude", "codex", "gemini"]) writeTool(tools, name, TOOL(file));
const project = join(work, "project");
writeTool(project, "marker-file.txt", "");

const host = await startHost({ tools });
const browser = await launchBrowser();
try {
  const page = await openSavedProject(browser, host, project);
  await page
    .getByRole("region", { name: "Agent swarm" })
    .getByRole("button", { name: "new agent", exact: true })
    .click();
  const dialog = page.getByRole("dialog", { name: "New agent" });
  await dialog.getByRole("radio", { name: /Claude Code/ }).click();
  await dialog.getByLabel("Project folder").fill(project);
  if (await dialog.getByRole("checkbox").isVisible()) await dialog.getByRole("checkbox").uncheck();
  await dialog.getByRole("button", { name: /^Start / }).click();
  await dialog.waitFor({ state: "hidden" });
  const rows = page.locator("[aria-label='Terminals'] .term-host .xterm-rows");
  await rows.waitFor();
  await page.locator("[aria-label='Terminals'] .term-host .xterm-screen").click();

  // The size the program sees, so the bare widget wraps the same lines the same way.
  await page.keyboard.type("size\n");
  await page.waitForFunction(
    () => /END-size \d+ \d+/.test(document.querySelector("[aria-label='Terminals'] .term-host .xterm-rows").innerText),
    null,
    { timeout: 60000, polling: "raf" },
  );
  const seen = await page.evaluate(
    () => document.querySelector("[aria-label='Terminals'] .term-host .xterm-rows").innerText,
  );
  const [, rowCount, colCount] = seen.replace(/\u00a0/g, " ").match(/END-size (\d+) (\d+)/);

  // The bare widget: same browser, same rows and columns.
  const bare = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await bare.setContent(`<div id="t"></div>`);
  await bare.addStyleTag({ path: require.resolve("@xterm/xterm/css/xterm.css") });
  await bare.addScriptTag({ path: require.resolve("@xterm/xterm/lib/xterm.js") });
  await bare.evaluate((data) => (window.__data = data), text);

  const sessionRun = async (mark) => {
    const t0 = Date.now();
    await page.keyboard.type(`${mark}\n`);
    await page.waitForFunction(
      (end) => document.querySelector("[aria-label='Terminals'] .term-host .xterm-rows").innerText.includes(end),
      `END-${mark}`,
      { timeout: 600000, polling: "raf" },
    );
    return (Date.now() - t0) / 1000;
  };
  const bareRun = () =>
    bare.evaluate(
      async ([rows, cols]) => {
        const host = document.getElementById("t");
        host.replaceChildren();
        const term = new window.Terminal({ rows, cols, fontSize: 12.5, scrollback: 5000 });
        term.open(host);
        const t0 = performance.now();
        // Chunks of the size a pty read hands over, each written once the last is parsed.
        const chunk = 64 * 1024;
        for (let at = 0; at < window.__data.length; at += chunk) {
          await new Promise((resolve) => term.write(window.__data.slice(at, at + chunk), resolve));
        }
        await new Promise((resolve) => requestAnimationFrame(resolve));
        const seconds = (performance.now() - t0) / 1000;
        term.dispose();
        return seconds;
      },
      [Number(rowCount), Number(colCount)],
    );

  // One round each first, not counted: both sides' code is compiled and warm before timing.
  await sessionRun("warm");
  await bareRun();
  const session = [];
  const alone = [];
  for (let run = 1; run <= RUNS; run++) {
    session.push(await sessionRun(`r${run}`));
    alone.push(await bareRun());
  }
  console.log(`${(text.length / 1048576).toFixed(1)} MiB, ${rowCount}x${colCount}`);
  const mb = text.length / 1e6;
  const fmt = (s) => `${s.toFixed(2)} s (${(mb / s).toFixed(1)} MB/s)`;
  const ratios = [];
  for (let i = 0; i < RUNS; i++) {
    ratios.push(alone[i] / session[i]);
    console.log(
      `run ${i + 1}: bare xterm.js ${fmt(alone[i])}; session ${fmt(session[i])}; ratio ${ratios[i].toFixed(2)}`,
    );
  }
  ratios.sort((a, b) => a - b);
  console.log(`median ratio ${ratios[Math.floor(RUNS / 2)].toFixed(2)}`);
} finally {
  await browser.close();
  await host.stop();
  rmSync(work, { recursive: true, force: true });
}
