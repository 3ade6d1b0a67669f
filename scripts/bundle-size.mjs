#!/usr/bin/env node
// Sizes of the built page in dist/ (run `npm run build` first), raw and as compressed with Brotli
// at the quality the host embeds them, grouped as script, style sheet and fonts. Scripts and style
// sheets are split into what the entry page loads at start (the first screen) and what the page
// loads later, when a view that needs it is first shown.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const dist = join(import.meta.dirname, "..", "dist");

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

// What index.html names itself: its module script, style sheets and preloaded modules.
const entry = new Set(
  [...readFileSync(join(dist, "index.html"), "utf8").matchAll(/(?:src|href)="\/([^"]+\.(?:js|css))"/g)].map(
    (m) => m[1],
  ),
);

function kind(path) {
  const when = entry.has(path) ? "first screen" : "loaded later";
  if (path.endsWith(".js")) return `script, ${when}`;
  if (path.endsWith(".css")) return `style sheet, ${when}`;
  if (path.endsWith(".woff2")) return "fonts";
  return "other";
}

const totals = new Map();
for (const path of files(dist)) {
  const data = readFileSync(path);
  const brotli = brotliCompressSync(data, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  const group = kind(relative(dist, path));
  const sum = totals.get(group) ?? { count: 0, raw: 0, brotli: 0 };
  totals.set(group, { count: sum.count + 1, raw: sum.raw + data.length, brotli: sum.brotli + brotli });
}

const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;
console.log("| Part | Files | Raw | Brotli |\n|---|---|---|---|");
let raw = 0;
let brotli = 0;
const order = [
  "script, first screen",
  "script, loaded later",
  "style sheet, first screen",
  "style sheet, loaded later",
  "fonts",
  "other",
];
for (const group of order) {
  const t = totals.get(group);
  if (!t) continue;
  raw += t.raw;
  brotli += t.brotli;
  console.log(`| ${group} | ${t.count} | ${kib(t.raw)} | ${kib(t.brotli)} |`);
}
console.log(`| total | | ${kib(raw)} | ${kib(brotli)} |`);
