// The built-in skill packs follow the Agent Skills format that Claude Code, Codex and Gemini CLI load:
// a SKILL.md whose YAML front matter names the pack and says when to use it, and a body with Luau examples.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { parseDocument } from "yaml";

const packsDir = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "skills");
const NAME_RULE = /^[a-z0-9]+(-[a-z0-9]+)*$/;
const REQUIRED = ["client-server", "datastore-safety", "luau-style", "performance", "rojo-layout", "testing", "ui"];

// The problems of one SKILL.md; empty when it is sound.
function problems(folderName, text) {
  const found = [];
  const match = /^---\r?\n([\s\S]*?)\r?\n---\r?\n([\s\S]*)$/.exec(text);
  if (!match) return ["no front matter between --- lines at the top"];
  const [, header, body] = match;
  const doc = parseDocument(header, { uniqueKeys: true });
  if (doc.errors.length) return doc.errors.map((e) => `front matter is not valid YAML: ${e.message}`);
  const meta = doc.toJS();
  if (meta === null || typeof meta !== "object" || Array.isArray(meta)) return ["front matter is not a mapping"];
  if (typeof meta.name !== "string") found.push("name is missing or not text");
  else {
    if (!NAME_RULE.test(meta.name) || meta.name.length > 64) found.push(`name "${meta.name}" breaks the name rule`);
    if (meta.name !== folderName) found.push(`name "${meta.name}" differs from the folder "${folderName}"`);
  }
  if (typeof meta.description !== "string" || meta.description.trim() === "")
    found.push("description is missing or empty");
  else if (meta.description.length > 1024)
    found.push(`description has ${meta.description.length} characters, over 1024`);
  const fences = body.match(/^```.*$/gm) ?? [];
  if (fences.length % 2 !== 0) found.push("a code fence is not closed");
  if (!/^```luau\s*$/m.test(body)) found.push("no ```luau example in the body");
  return found;
}

const packs = readdirSync(packsDir)
  .filter((entry) => statSync(join(packsDir, entry)).isDirectory())
  .sort();

test("the required packs are built in", () => {
  for (const name of REQUIRED) assert.ok(packs.includes(name), `missing pack ${name}`);
});

for (const name of packs) {
  test(`pack ${name} is a sound Agent Skill`, () => {
    const text = readFileSync(join(packsDir, name, "SKILL.md"), "utf8");
    assert.deepEqual(problems(name, text), []);
  });
}

test("the check refuses broken packs", () => {
  const good = "---\nname: demo\ndescription: Use when testing.\n---\n\n```luau\nlocal x = 1\n```\n";
  assert.deepEqual(problems("demo", good), []);
  const cases = [
    ["no front matter", "demo", "# demo\n```luau\n```\n", /no front matter/],
    ["bad YAML", "demo", "---\nname: [demo\ndescription: x\n---\n```luau\n```\n", /not valid YAML/],
    ["duplicate key", "demo", "---\nname: demo\nname: demo\ndescription: x\n---\n```luau\n```\n", /not valid YAML/],
    ["upper case name", "Demo", good.replace("name: demo", "name: Demo"), /name rule/],
    ["double hyphen", "a--b", good.replace("name: demo", "name: a--b"), /name rule/],
    ["name differs from folder", "other", good, /differs from the folder/],
    ["empty description", "demo", good.replace("Use when testing.", '""'), /description is missing/],
    ["long description", "demo", good.replace("Use when testing.", "x".repeat(1025)), /over 1024/],
    ["no luau example", "demo", good.replace("```luau", "```lua"), /no ```luau/],
    ["open fence", "demo", `${good}\`\`\`luau\n`, /not closed/],
  ];
  for (const [label, folder, text, expected] of cases) {
    const found = problems(folder, text);
    assert.ok(
      found.some((p) => expected.test(p)),
      `${label}: got ${JSON.stringify(found)}`,
    );
  }
});
