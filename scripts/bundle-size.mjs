#!/usr/bin/env node
// Sizes of the built page in dist/ (run `npm run build` first), raw and as compressed with Brotli
// at the quality the host embeds them, grouped as script, style sheet and fonts.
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

function kind(path) {
  if (path.endsWith(".js")) return "script";
  if (path.endsWith(".css")) return "style sheet";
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
for (const group of ["script", "style sheet", "fonts", "other"]) {
  const t = totals.get(group);
  if (!t) continue;
  raw += t.raw;
  brotli += t.brotli;
  console.log(`| ${group} | ${t.count} | ${kib(t.raw)} | ${kib(t.brotli)} |`);
}
console.log(`| total | | ${kib(raw)} | ${kib(brotli)} |`);
