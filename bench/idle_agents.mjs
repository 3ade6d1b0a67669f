// What each real agent CLI costs while it sits at its prompt: one host in serve mode per CLI, the
// agent started through the page against the scripted model server, left alone to settle, then
// its process tree's CPU and memory over a sampling window, beside the host's own in the same run.
//   scripts/install-agent-clis.sh && node bench/idle_agents.mjs [SETTLE_S] [SAMPLE_S] [cli ...]
import fs from "node:fs";
import { execFileSync } from "node:child_process";
import { startModelServer } from "../tests/model-server/server.mjs";
import { HOMES, privateParent, removeHome } from "../tests/model-server/homes.mjs";
import { startHost, launchBrowser, startAgent, openSavedProject } from "../tests/e2e/harness.mjs";

const NAMES = { claude: "Claude Code", codex: "Codex", gemini: "Gemini CLI", qwen: "Qwen Code", opencode: "OpenCode" };
const [settleArg, sampleArg, ...picked] = process.argv.slice(2);
const settle = Number(settleArg ?? 20) * 1000;
const sample = Number(sampleArg ?? 30) * 1000;
const clis = picked.length ? picked : Object.keys(NAMES);
const ticks = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function children() {
  const byParent = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!byParent.has(parent)) byParent.set(parent, []);
      byParent.get(parent).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return byParent;
}

function tree(root) {
  const byParent = children();
  const out = [];
  const walk = (pid) => {
    for (const child of byParent.get(pid) ?? []) {
      out.push(child);
      walk(child);
    }
  };
  walk(root);
  return out;
}

// CPU ticks (user + system) of each process now.
function cpu(pids) {
  const out = new Map();
  for (const pid of pids) {
    try {
      const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(")").at(-1).trim().split(" ");
      out.set(pid, Number(fields[11]) + Number(fields[12]));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

function pss(pids) {
  let kib = 0;
  for (const pid of pids) {
    try {
      const m = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
      if (m) kib += Number(m[1]);
    } catch {
      // gone meanwhile
    }
  }
  return kib / 1024;
}

// CPU share of one core over the window for the host and for its agent's process tree, side by
// side, counted for the processes alive at both ends; memory at the end.
async function measure(host) {
  const pids = () => [host, ...tree(host)];
  const before = cpu(pids());
  const start = Date.now();
  await sleep(sample);
  const after = cpu(pids());
  const seconds = (Date.now() - start) / 1000;
  const share = (keep) => {
    let used = 0;
    for (const [pid, t] of after) if (keep(pid) && before.has(pid)) used += t - before.get(pid);
    return (100 * used) / ticks / seconds;
  };
  const agent = tree(host);
  return {
    agent: { cpu: share((pid) => pid !== host), pss: pss(agent) },
    host: { cpu: share((pid) => pid === host), pss: pss([host]) },
  };
}

const browser = await launchBrowser();
const rows = [];
for (const cli of clis) {
  const server = await startModelServer();
  const home = HOMES[cli]({ server, parent: privateParent() });
  const host = await startHost({ home: home.dirs.home, env: home.env });
  try {
    const page = await openSavedProject(browser, host, home.dirs.project);
    await startAgent(page, home.dirs.project, { provider: NAMES[cli] });
    await sleep(settle);
    // The page is closed so that only the host and the agent count.
    await page.context().close();
    rows.push({ cli, ...(await measure(host.child.pid)) });
  } finally {
    await host.stop();
    await server.close();
    removeHome(home);
  }
}
await browser.close();
console.log("| CLI | agent CPU % of a core | agent PSS MiB | host CPU % | host PSS MiB | agent PSS / host PSS |");
console.log("| --- | --- | --- | --- | --- | --- |");
for (const r of rows)
  console.log(
    `| ${NAMES[r.cli]} | ${r.agent.cpu.toFixed(1)} | ${r.agent.pss.toFixed(0)} | ${r.host.cpu.toFixed(1)} | ${r.host.pss.toFixed(0)} | ${(r.agent.pss / r.host.pss).toFixed(1)} |`,
  );
