// Two loads a page or a project can put on serve mode, each against a baseline from the same run:
//  1. a page that stops reading while another keeps acknowledging a flooding session: the host's
//     resident memory during the flood and after everything is gone, against its memory before;
//  2. an app_info asked right behind a listing of a 50,000-entry folder, against app_info alone.
// Needs build/vexlor.   node bench/hostile_load.mjs [seconds=10]
import { readFileSync, writeFileSync, mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import WebSocket from "ws";
import { startHost, tempDir } from "../tests/e2e/harness.mjs";

const SECONDS = Number(process.argv[2] ?? 10);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const rssMiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;

function connect(host) {
  const ws = new WebSocket(`ws://127.0.0.1:${new URL(host.origin).port}/bridge?key=${host.key}`, {
    origin: host.origin,
    maxPayload: 64 * 1024 * 1024,
  });
  let id = 0;
  const waiting = new Map();
  ws.on("message", (data, binary) => {
    if (binary) {
      // A session's output: kind 1, the id's length, the id, then the output.
      const idEnd = 2 + data[1];
      const payload = { id: data.subarray(2, idEnd).toString(), data: data.subarray(idEnd).toString() };
      ws.emit("event", { event: "pty-data", payload });
      return;
    }
    const frame = JSON.parse(data.toString());
    if (frame.event) ws.emit("event", frame);
    else waiting.get(frame.id)?.(frame);
  });
  ws.call = (cmd, args = {}) =>
    new Promise((resolve) => {
      waiting.set(++id, resolve);
      ws.send(JSON.stringify({ id, cmd, args }));
    });
  return new Promise((resolve, reject) => {
    ws.once("open", () => resolve(ws));
    ws.once("error", reject);
  });
}

const host = await startHost();
const pid = host.child.pid;
try {
  // 1. The stalled page.
  const reader = await connect(host);
  const stalled = await connect(host);
  await stalled.call("app_info");
  let closed = null;
  stalled.on("close", (code, reason) => (closed = `${code} ${reason}`));
  stalled._socket.pause();
  await sleep(1000);
  const before = rssMiB(pid);
  reader.on("event", (frame) => {
    if (frame.event === "pty-data") reader.call("pty_ack", { id: "flood", count: frame.payload.data.length });
  });
  const spawned = await reader.call("pty_spawn", {
    id: "flood",
    program: "sh",
    args: ["-c", "yes 'building project step 42: compiling module with some words in it'"],
    cwd: host.home,
    cols: 120,
    rows: 32,
  });
  if (spawned.err) throw new Error(spawned.err);
  let peak = before;
  for (let t = 0; t < SECONDS * 4; t++) {
    await sleep(250);
    peak = Math.max(peak, rssMiB(pid));
  }
  await reader.call("pty_kill_all");
  stalled._socket.resume();
  await sleep(1000);
  reader.close();
  stalled.terminate();
  await sleep(2000);
  const after = rssMiB(pid);
  console.log(`stalled page closed with: ${closed}`);
  console.log(
    `resident MiB before ${before.toFixed(1)}, peak during ${SECONDS} s flood ${peak.toFixed(1)} ` +
      `(${(peak / before).toFixed(2)}x), after ${after.toFixed(1)} (${(after / before).toFixed(2)}x)`,
  );

  // 2. app_info behind a huge listing.
  const dir = tempDir("vexlor-bench-list-");
  mkdirSync(join(dir, "huge"));
  for (let i = 0; i < 50000; i++) writeFileSync(join(dir, "huge", `file-${i}.lua`), "");
  const ws = await connect(host);
  const alone = [];
  const behind = [];
  const listing = [];
  for (let round = 0; round < 10; round++) {
    let t = performance.now();
    await ws.call("app_info");
    alone.push(performance.now() - t);
    t = performance.now();
    const listed = ws.call("fs_list_dir", { path: join(dir, "huge") }).then(() => listing.push(performance.now() - t));
    await ws.call("app_info");
    behind.push(performance.now() - t);
    await listed;
  }
  const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(
    `app_info alone ${median(alone).toFixed(2)} ms, behind a 50,000-entry listing ` +
      `${median(behind).toFixed(2)} ms (${(median(behind) / median(alone)).toFixed(2)}x); ` +
      `the listing itself ${median(listing).toFixed(0)} ms (medians of 10)`,
  );
  ws.close();
  rmSync(dir, { recursive: true, force: true });
} finally {
  await host.stop();
}
