// Both sides against contract/host-page.json. The compiler holds the page's client to the names
// and arguments the contract gives (ui/host/contract.ts is written from it); these tests find
// what is on one side only: a command or event nobody uses, an argument the host never reads.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import prettier from "prettier";
import { describe, expect, it } from "vitest";
import { modulePath, pageModule, readContract } from "../../scripts/contract.mjs";

const root = join(__dirname, "../..");
const contract = readContract();
const commands = Object.entries(contract.commands) as [string, { args?: object; page_leaves_unused?: string }][];
const events = Object.keys(contract.events);
// Events the page's link hears itself (bridge.ts), not its views.
const heardByLink = (name: string) => (contract.events[name] as { heard_by?: string }).heard_by === "link";

function sources(folder: string, pattern: RegExp): Map<string, string> {
  const found = new Map<string, string>();
  for (const entry of readdirSync(join(root, folder), { recursive: true, withFileTypes: true })) {
    if (!entry.isFile() || !pattern.test(entry.name)) continue;
    const path = join(entry.parentPath, entry.name);
    found.set(path.slice(root.length + 1), readFileSync(path, "utf8"));
  }
  return found;
}

describe("the contract", () => {
  it("is what ui/host/contract.ts was written from", async () => {
    const options = { ...(await prettier.resolveConfig(modulePath)), filepath: modulePath };
    const written = await prettier.format(pageModule(contract), options);
    expect(readFileSync(modulePath, "utf8"), "run node scripts/contract.mjs").toBe(written);
  });

  it("has every command called and every event heard by the page's client", () => {
    const client = readFileSync(join(root, "ui/host/commands.ts"), "utf8");
    const called = new Set([...client.matchAll(/\bcall\(link, "([a-z_.]+)"/g)].map((m) => m[1]));
    // The window's operations go by one function, named by the WindowOperation type.
    const operations = /export type WindowOperation =([^;]+);/.exec(client)?.[1] ?? "";
    for (const m of operations.matchAll(/"([a-z_]+)"/g)) called.add(`window.${m[1]}`);
    const heard = new Set([...client.matchAll(/\bon\(link, "([a-z-]+)"/g)].map((m) => m[1]));

    const uncalled = commands.filter(([name, c]) => !called.has(name) && !c.page_leaves_unused).map(([n]) => n);
    expect(uncalled, "commands of the contract the page's client never calls").toEqual([]);
    const unknown = [...called].filter((name) => !(name in contract.commands));
    expect(unknown, "commands the page calls that the contract lacks").toEqual([]);
    const leftUnused = commands.filter(([name, c]) => c.page_leaves_unused && called.has(name)).map(([n]) => n);
    expect(leftUnused, "commands said to be left unused that the page calls").toEqual([]);
    const link = readFileSync(join(root, "ui/host/bridge.ts"), "utf8");
    expect(
      events.filter((name) => (heardByLink(name) ? !link.includes(`"${name}"`) : !heard.has(name))),
      "events the page never listens to",
    ).toEqual([]);
  });

  it("has every command registered, every argument read and every event sent by the host", () => {
    const host = sources("host/src", /\.cpp$/);
    const problems: string[] = [];
    for (const [name, command] of commands) {
      // A facility is registered under its constant (window_minimize), a command under its name.
      const facility = name.includes(".") ? new RegExp(`\\b${name.replace(".", "_")}\\b`) : null;
      const files = [...host].filter(
        ([, text]) =>
          text.includes(`"${name}"`) ||
          (facility !== null && facility.test(text) && /table\.(add|add_async|add_deferred|replace)\(/.test(text)),
      );
      if (files.length === 0) {
        problems.push(`${name}: no host file registers it`);
        continue;
      }
      for (const arg of Object.keys(command.args ?? {}).map((a) => a.replace("?", ""))) {
        if (!files.some(([, text]) => text.includes(`"${arg}"`))) {
          problems.push(`${name}: the host never reads "${arg}" (${files.map(([f]) => f).join(", ")})`);
        }
      }
    }
    const sent = [...host.values(), ...sources("host/src", /\.hpp$/).values()].join("\n");
    for (const name of events) {
      if (!new RegExp(`event::${name.replaceAll("-", "_")}\\b`).test(sent)) problems.push(`${name}: never sent`);
    }
    expect(problems).toEqual([]);
  });
});
