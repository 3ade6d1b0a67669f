import { describe, expect, it } from "vitest";
import { folderName, formatAgo, formatClock, formatCompact } from "./format";
import { displayName, filterAgents, filtersActive, handle, DEFAULT_FILTERS, type Agent } from "../state/model";

describe("formatAgo", () => {
  it.each([
    [-3, "now"],
    [4, "now"],
    [4.5, "5s ago"],
    [59, "59s ago"],
    [59.5, "1m ago"],
    [90, "2m ago"],
    [3569, "59m ago"],
    [3570, "1h ago"],
    [5 * 3600, "5h ago"],
  ])("%s seconds read %s", (seconds, text) => {
    expect(formatAgo(1_000_000, 1_000_000 + seconds * 1000)).toBe(text);
  });
});

describe("formatCompact", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1.0k"],
    [15_240, "15.2k"],
    [999_999, "1000.0k"],
    [1_000_000, "1.00M"],
    [2_500_000, "2.50M"],
  ])("%s reads %s", (n, text) => expect(formatCompact(n)).toBe(text));
});

describe("folderName", () => {
  it.each([
    ["C:\\Users\\you\\Documents\\my-game", "my-game"],
    ["/home/you/game/", "game"],
    ["C:\\", "C:"],
    ["D:/games\\mixed/", "mixed"],
    ["/", "/"],
    ["", ""],
  ])("%j gives %j", (path, name) => expect(folderName(path)).toBe(name));
});

it("formatClock shows a 24-hour time of day with seconds", () => {
  const t = new Date(2026, 0, 2, 0, 5, 9).getTime();
  expect(formatClock(t)).toMatch(/^00\D05\D09$/);
  expect(formatClock(new Date(2026, 0, 2, 23, 59, 1).getTime())).toMatch(/^23\D59\D01$/);
});

describe("names and filters", () => {
  const agent = (provider: string, instance: number, over: Partial<Agent> = {}): Agent => ({
    id: `${provider}${instance}`,
    provider,
    instance,
    label: "Scripting",
    task: "scripting",
    assignment: "Daily reward system",
    status: "working",
    tokens: 0,
    contextPct: 2,
    lastActiveAt: 0,
    live: { command: provider, cwd: "/g", sessionId: "", running: false, lastLine: "" },
    ...over,
  });

  it.each([
    ["claude", 2, "Claude Code #2", "claude-code#2"],
    ["gemini", 1, "Gemini CLI #1", "gemini-cli#1"],
    ["codex", 3, "Codex #3", "codex#3"],
    ["mystery", 1, "mystery #1", "mystery#1"],
  ])("%s #%s is %s, handle %s", (provider, instance, name, h) => {
    expect(displayName({ provider, instance })).toBe(name);
    expect(handle({ provider, instance })).toBe(h);
  });

  const agents = [
    agent("claude", 1),
    agent("codex", 1, { task: "ui", label: "Menus", assignment: "Settings menu", status: "error" }),
    agent("gemini", 1, { task: "debugging", label: "Pets", assignment: "Find why pets stop", status: "idle" }),
  ];
  const ids = (f: Partial<typeof DEFAULT_FILTERS>) =>
    filterAgents(agents, { ...DEFAULT_FILTERS, ...f }).map((a) => a.id);

  it.each([
    ["no filter keeps all in order", {}, ["claude1", "codex1", "gemini1"]],
    ["provider", { providers: ["gemini", "codex"] }, ["codex1", "gemini1"]],
    ["task", { tasks: ["ui"] }, ["codex1"]],
    ["status", { statuses: ["working", "idle"] }, ["claude1", "gemini1"]],
    ["query on the display name, trimmed and any case", { query: "  CLAUDE code #1 " }, ["claude1"]],
    ["query on the specialization label", { query: "debugging" }, ["gemini1"]],
    ["query on the assignment", { query: "menu" }, ["codex1"]],
    ["all filters at once", { providers: ["codex"], statuses: ["working"] }, []],
  ])("%s", (_name, f, expected) => expect(ids(f)).toEqual(expected));

  it("filtersActive", () => {
    expect(filtersActive(DEFAULT_FILTERS)).toBe(false);
    expect(filtersActive({ ...DEFAULT_FILTERS, query: " " })).toBe(true);
    expect(filtersActive({ ...DEFAULT_FILTERS, tasks: ["ui"] })).toBe(true);
  });
});
