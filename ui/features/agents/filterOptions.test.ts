import { describe, expect, it } from "vitest";
import { initialState, reduce, type Action } from "../../state/reducer";
import type { WorkspaceState } from "../../state/model";
import { countText, providerOptions, providerSummaries, statusCounts, statusOptions, toggled } from "./filterOptions";

function withAgents(...specs: [string, string][]): WorkspaceState {
  let s = initialState();
  specs.forEach(([provider, task], i) => {
    s = reduce(s, {
      type: "addAgent",
      id: `a${i}`,
      provider,
      task,
      assignment: "",
      live: { command: provider, cwd: "/g" },
    });
  });
  return s;
}

describe("filter menus", () => {
  it("offers a provider while it has agents or its tool is installed, counting every agent", () => {
    let s = withAgents(["claude", "ui"], ["gemini", "ui"], ["claude", "testing"]);
    const options = () => providerOptions(s.agents, s.providers).map((o) => [o.label, o.hint]);
    expect(options()).toEqual([
      ["Claude Code", 2],
      ["Gemini CLI", 1],
    ]);
    s = reduce(s, { type: "remove", id: "a1" });
    expect(options()).toEqual([["Claude Code", 2]]);
    const detected: Action = {
      type: "setClis",
      clis: [{ provider: "codex", command: "codex", installed: true, path: "/bin/codex", version: null }],
    };
    s = reduce(s, detected);
    expect(options()).toEqual([
      ["Claude Code", 2],
      ["Codex", 0],
    ]);
  });

  it("counts statuses over all agents, whatever the filters", () => {
    let s = withAgents(["claude", "ui"], ["codex", "ui"], ["codex", "ui"]);
    s = reduce(s, { type: "liveStarted", id: "a0", sessionId: "s0" });
    s = reduce(s, { type: "liveFailed", id: "a1", error: "no such program" });
    s = reduce(s, { type: "setFilters", patch: { providers: ["claude"] } });
    expect(statusCounts(s.agents)).toEqual({ working: 1, waiting: 1, error: 1 });
    expect(Object.fromEntries(statusOptions(s.agents).map((o) => [o.value, o.hint]))).toEqual({
      working: 1,
      waiting: 1,
      idle: 0,
      completed: 0,
      error: 1,
    });
  });

  it.each<[string[], string, string[]]>([
    [[], "claude", ["claude"]],
    [["claude"], "gemini", ["claude", "gemini"]],
    [["claude", "gemini"], "claude", ["gemini"]],
  ])("toggling %j with %s gives %j", (selected, value, next) => {
    expect(toggled(selected, value)).toEqual(next);
  });

  it.each([
    [3, 3, "3 sessions"],
    [1, 3, "1 of 3"],
    [0, 3, "0 of 3"],
    [0, 0, "0 sessions"],
  ])("%i shown of %i reads %s", (shown, total, text) => {
    expect(countText(shown, total)).toBe(text);
  });
});

it("summarizes each offered provider: off until detected, then count, working and tokens", () => {
  let s = withAgents(["claude", "ui"], ["claude", "ui"]);
  s = reduce(s, { type: "liveStarted", id: "a0", sessionId: "s0" });
  const claude = () => providerSummaries(s.agents, s.providers).find((p) => p.id === "claude");
  expect(providerSummaries(s.agents, s.providers).map((p) => p.name)).toEqual([
    "Claude Code",
    "Codex",
    "Antigravity",
    "Gemini CLI",
  ]);
  expect(claude()).toMatchObject({ connected: false, count: 2 });
  s = reduce(s, {
    type: "setClis",
    clis: [{ provider: "claude", command: "claude", installed: true, path: "/c", version: "1" }],
  });
  expect(claude()).toMatchObject({ connected: true, count: 2, working: 1, tokens: 0 });
});
