#!/usr/bin/env node
// Writes the host's header and the page's module from contract/host-page.json, so that neither
// side spells a command, an argument, an event or a shared figure of its own.
//   node scripts/contract.mjs           write both files
//   node scripts/contract.mjs --check   fail when either is not what the contract gives
import { spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
export const contractPath = join(root, "contract/host-page.json");
export const headerPath = join(root, "host/src/bridge/contract.hpp");
export const modulePath = join(root, "ui/host/contract.ts");
export const clisPath = join(root, "contract/agent-clis.json");
export const catalogPath = join(root, "host/src/bridge/cli_catalog_entries.hpp");
const bannerClis = "Written by scripts/contract.mjs from contract/agent-clis.json: change that file and run the script.";

const banner = "Written by scripts/contract.mjs from contract/host-page.json: change that file and run the script.";
const scalarTypes = new Set(["string", "boolean", "count", "whole", "string[]", "string map", "any"]);

/** The contract, read and checked for what the generators rely on. */
export function readContract(text = readFileSync(contractPath, "utf8")) {
  const contract = JSON.parse(text);
  const problems = [];
  const checkArgs = (owner, args) => {
    for (const [key, type] of Object.entries(args)) {
      if (!/^[a-z_]+\??$/.test(key)) problems.push(`${owner}: argument name "${key}"`);
      const known = Array.isArray(type)
        ? type.every((v) => typeof v === "string")
        : scalarTypes.has(type) || type in (contract.lists ?? {}) || /^[a-z| ]+$/.test(type);
      if (!known) problems.push(`${owner}: argument "${key}" has the unknown type ${JSON.stringify(type)}`);
    }
  };
  for (const [name, command] of Object.entries(contract.commands)) {
    if (!/^[a-z_]+(\.[a-z_]+)?$/.test(name)) problems.push(`command name "${name}"`);
    if (name.includes(".") !== Boolean(command.facility)) {
      problems.push(`${name}: a facility, and only a facility, has a dotted name`);
    }
    if (command.facility && !["both", "window"].includes(command.facility)) {
      problems.push(`${name}: facility is "both" or "window"`);
    }
    if (typeof command.result !== "string") problems.push(`${name}: no result type`);
    checkArgs(name, command.args ?? {});
  }
  for (const [name, event] of Object.entries(contract.events)) {
    if (!/^[a-z]+(-[a-z]+)*$/.test(name)) problems.push(`event name "${name}"`);
    checkArgs(name, event.payload ?? {});
  }
  if (problems.length > 0) throw new Error(`contract/host-page.json: ${problems.join("; ")}`);
  return contract;
}

const hookKinds = { "claude-settings": "claude_settings", "gemini-defaults": "gemini_defaults", "codex-osc": "codex_osc" };
const recordKinds = new Set(["claude", "codex", "gemini", "qwen", "opencode"]);

/** The agent CLIs, checked for what the generators and the host rely on. */
export function readClis(text = readFileSync(clisPath, "utf8")) {
  const { clis } = JSON.parse(text);
  const problems = [];
  const ids = new Set();
  for (const cli of clis) {
    if (!/^[a-z][a-z0-9-]*$/.test(cli.id ?? "") || ids.has(cli.id)) problems.push(`id ${JSON.stringify(cli.id)}`);
    ids.add(cli.id);
    if (!cli.name || !cli.vendor || !/^#[0-9a-f]{6}$/.test(cli.color ?? "")) problems.push(`${cli.id}: name, vendor, color`);
    if (cli.hooks && !(cli.hooks in hookKinds)) problems.push(`${cli.id}: hooks ${cli.hooks}`);
    if (cli.records && !recordKinds.has(cli.records)) problems.push(`${cli.id}: records ${cli.records}`);
    if (!cli.command && (cli.hooks || cli.records || cli.prompt)) problems.push(`${cli.id}: facts of a CLI without a command`);
    if (cli.host_chooses_id && !(cli.start_args ?? []).some((a) => a.includes("{session}"))) {
      problems.push(`${cli.id}: the host chooses the id but start_args do not pass it`);
    }
  }
  if (problems.length > 0) throw new Error(`contract/agent-clis.json: ${problems.join("; ")}`);
  return clis;
}

const identifier = (name) => name.replace(/[.-]/g, "_");
const quoted = (text) => JSON.stringify(text);
const wrap = (prefix, text) => {
  const words = text.split(" ");
  const lines = [];
  let line = prefix;
  for (const word of words) {
    if (line.length + word.length + 1 > 100 && line.trim() !== prefix.trim()) {
      lines.push(line);
      line = prefix;
    }
    line += (line === prefix ? "" : " ") + word;
  }
  lines.push(line);
  return lines.join("\n");
};

function argKind(type) {
  if (Array.isArray(type)) return "choice";
  return (
    {
      string: "string",
      boolean: "boolean",
      count: "count",
      whole: "whole",
      "string[]": "texts",
      "string map": "string_map",
      any: "any",
    }[type] ?? "any"
  );
}

export function header(contract) {
  const out = [];
  out.push(`// ${banner}`, "#pragma once", "", "#include <array>", "#include <cstdint>", "#include <span>");
  out.push("#include <string_view>", "", "namespace vexlor::contract {", "");
  for (const [name, c] of Object.entries(contract.constants)) {
    out.push(wrap("// ", c.about), `inline constexpr std::int64_t ${name} = ${c.value};`, "");
  }
  for (const [name, list] of Object.entries(contract.lists)) {
    const values = list.values.map(quoted).join(", ");
    out.push(wrap("// ", list.about));
    out.push(`inline constexpr std::array<std::string_view, ${list.values.length}> ${name} = {${values}};`, "");
  }
  out.push("enum class ArgKind { string, boolean, count, whole, texts, string_map, any, choice };", "");
  out.push("struct ArgSpec {", "    std::string_view name;", "    ArgKind kind;", "    bool optional;");
  out.push("    std::span<const std::string_view> choices;  // a choice's allowed texts", "};", "");
  out.push("struct CommandSpec {", "    std::string_view name;");
  out.push('    std::string_view facility;  // "": a host command; "both" or "window": a shell\'s facility');
  out.push("    std::span<const ArgSpec> args;", "};", "");
  out.push("namespace detail {");
  for (const [name, command] of Object.entries(contract.commands)) {
    const args = Object.entries(command.args ?? {});
    for (const [key, type] of args) {
      if (Array.isArray(type)) {
        const values = type.map(quoted).join(", ");
        const choices = `${identifier(name)}_${key.replace("?", "")}_choices`;
        out.push(`inline constexpr std::array<std::string_view, ${type.length}> ${choices} = {${values}};`);
      }
    }
    if (args.length === 0) continue;
    const specs = args.map(([key, type]) => {
      const bare = key.replace("?", "");
      const choices = Array.isArray(type) ? `${identifier(name)}_${bare}_choices` : "{}";
      return `{${quoted(bare)}, ArgKind::${argKind(type)}, ${key.endsWith("?")}, ${choices}}`;
    });
    out.push(`inline constexpr std::array<ArgSpec, ${args.length}> ${identifier(name)}_args = {{`);
    for (const spec of specs) out.push(`    ${spec},`);
    out.push("}};");
  }
  out.push("}  // namespace detail", "");
  const commands = Object.entries(contract.commands);
  out.push(`inline constexpr std::array<CommandSpec, ${commands.length}> commands = {{`);
  for (const [name, command] of commands) {
    const args = Object.keys(command.args ?? {}).length > 0 ? `detail::${identifier(name)}_args` : "{}";
    out.push(`    {${quoted(name)}, ${quoted(command.facility ?? "")}, ${args}},`);
  }
  out.push("}};", "");
  out.push("// A command's entry; null for a name the contract does not have.");
  out.push("constexpr const CommandSpec* find_command(std::string_view name) {");
  out.push("    for (const CommandSpec& spec : commands)", "        if (spec.name == name) return &spec;");
  out.push("    return nullptr;", "}", "");
  out.push("// An event's name; only the ones below exist, so the host cannot send one the page does not know.");
  out.push("class EventName {", "public:", "    std::string_view text;", "};", "", "namespace event {");
  for (const name of Object.keys(contract.events)) {
    out.push(`inline constexpr EventName ${identifier(name)}{${quoted(name)}};`);
  }
  out.push("}  // namespace event", "", "}  // namespace vexlor::contract", "");
  return out.join("\n");
}

export function catalogHeader(clis) {
  const texts = (list) => `{${(list ?? []).map(quoted).join(", ")}}`;
  const out = [`// ${bannerClis}`, "#pragma once", "", '#include "bridge/cli_catalog.hpp"', ""];
  out.push("namespace vexlor::catalog_data {", "", "inline const std::vector<CliEntry> built_in = {");
  for (const cli of clis.filter((c) => c.command)) {
    const fields = [
      `.provider = ${quoted(cli.id)}`,
      `.name = ${quoted(cli.name)}`,
      `.command = ${quoted(cli.command)}`,
      `.package = ${quoted(cli.package ?? "")}`,
    ];
    if (cli.version_prefix) fields.push(`.version_prefix = ${quoted(cli.version_prefix)}`);
    fields.push(`.prompt = ${texts(cli.prompt)}`);
    if (cli.host_chooses_id) fields.push(".host_chooses_id = true");
    if (cli.start_args) fields.push(`.start_args = ${texts(cli.start_args)}`);
    if (cli.resume_args) fields.push(`.resume_args = ${texts(cli.resume_args)}`);
    if (cli.hooks) fields.push(`.hooks = HookKind::${hookKinds[cli.hooks]}`);
    if (cli.records) fields.push(`.records = SessionRecords::${cli.records}`);
    if (cli.skill_folders) fields.push(`.skill_folders = ${texts(cli.skill_folders)}`);
    out.push(`    {${fields.join(", ")}},`);
  }
  out.push("};", "", "}  // namespace vexlor::catalog_data", "");
  return out.join("\n");
}

function tsType(type, contract) {
  if (Array.isArray(type)) return type.map(quoted).join(" | ");
  if (type in (contract.lists ?? {})) return contract.lists[type].values.map(quoted).join(" | ");
  return (
    {
      string: "string",
      boolean: "boolean",
      count: "number",
      whole: "number",
      "string[]": "string[]",
      "string map": "Record<string, string>",
      any: "unknown",
    }[type] ?? type
  );
}

function tsFields(fields, contract) {
  const entries = Object.entries(fields);
  if (entries.length === 0) return "Record<string, never>";
  return `{ ${entries.map(([key, type]) => `${key}: ${tsType(type, contract)}`).join("; ")} }`;
}

const upper = (name) => name.toUpperCase();

export function pageModule(contract, clis = readClis()) {
  const out = [];
  const results = Object.values(contract.commands).map((c) => c.result);
  const named = new Set(results.flatMap((r) => r.match(/\b[A-Z][A-Za-z]+\b/g) ?? []));
  for (const builtIn of ["Record"]) named.delete(builtIn);
  out.push(`// ${banner}`);
  out.push(`import type { ${[...named].sort().join(", ")} } from "./commands";`, "");
  for (const [name, c] of Object.entries(contract.constants)) {
    out.push(`/** ${c.about} */`, `export const ${upper(name)} = ${c.value};`);
  }
  for (const [name, list] of Object.entries(contract.lists)) {
    out.push(`/** ${list.about} */`);
    out.push(`export const ${upper(name)} = [${list.values.map(quoted).join(", ")}] as const;`);
  }
  out.push("", "/** What each command takes. */", "export interface CommandArgs {");
  for (const [name, command] of Object.entries(contract.commands)) {
    if (command.about) out.push(`  /** ${command.about} */`);
    out.push(`  ${quoted(name)}: ${tsFields(command.args ?? {}, contract)};`);
  }
  out.push("}", "", "/** What each command answers. */", "export interface CommandResults {");
  for (const [name, command] of Object.entries(contract.commands)) out.push(`  ${quoted(name)}: ${command.result};`);
  out.push("}", "", "export type CommandName = keyof CommandArgs;", "");
  out.push("/** What each event carries, as the host sends it. */", "export interface EventPayloads {");
  for (const [name, event] of Object.entries(contract.events)) {
    out.push(`  ${quoted(name)}: ${tsFields(event.payload ?? {}, contract)};`);
  }
  out.push("}", "", "export type EventName = keyof EventPayloads;", "");
  const unused = Object.entries(contract.commands).filter(([, c]) => c.page_leaves_unused);
  out.push("/** Every agent CLI Vexlor knows, in the order the page lists them (contract/agent-clis.json). */");
  out.push("export const AGENT_CLIS = [");
  for (const cli of clis) {
    out.push(`  { id: ${quoted(cli.id)}, name: ${quoted(cli.name)}, vendor: ${quoted(cli.vendor)}, color: ${quoted(cli.color)}, probed: ${Boolean(cli.command)} },`);
  }
  out.push("] as const;", "");
  out.push("/** Commands the host offers that the page does not call, each for a reason the contract gives. */");
  out.push(`export const COMMANDS_THE_PAGE_LEAVES_UNUSED: readonly CommandName[] = [`);
  for (const [name] of unused) out.push(`  ${quoted(name)},`);
  out.push("];", "");
  return out.join("\n");
}

/** Both files as the formatters leave them, so that the generated code reads like the rest. */
export async function formattedOutputs(contract, clis = readClis()) {
  const prettier = await import("prettier");
  const options = { ...(await prettier.resolveConfig(modulePath)), filepath: modulePath };
  const clangFormat = (path, text) => {
    const run = ["clang-format-14", "clang-format"]
      .map((program) =>
        spawnSync(program, ["--style=file:host/.clang-format", `--assume-filename=${path}`], {
          cwd: root,
          input: text,
          encoding: "utf8",
        }),
      )
      .find((r) => !r.error);
    if (!run || run.status !== 0) throw new Error(`clang-format failed: ${run?.stderr ?? "not installed"}`);
    return run.stdout;
  };
  return [
    [headerPath, clangFormat(headerPath, header(contract))],
    [catalogPath, clangFormat(catalogPath, catalogHeader(clis))],
    [modulePath, await prettier.format(pageModule(contract, clis), options)],
  ];
}

async function main() {
  const check = process.argv.includes("--check");
  const outputs = await formattedOutputs(readContract());
  let stale = 0;
  for (const [path, text] of outputs) {
    let current = null;
    try {
      current = readFileSync(path, "utf8");
    } catch (error) {
      if (error.code !== "ENOENT") throw error;
    }
    if (current === text) continue;
    if (check) {
      console.error(`${path.slice(root.length + 1)} is not what contract/host-page.json gives: run node scripts/contract.mjs`);
      stale += 1;
    } else {
      writeFileSync(path, text);
      console.log(`wrote ${path.slice(root.length + 1)}`);
    }
  }
  if (stale > 0) process.exit(1);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await main();
