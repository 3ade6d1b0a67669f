import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { terminalTheme } from "./theme";
import type { Agent } from "../../state/model";
import { splitAgents } from "./split";
import { emptyHistory, newer, older, remember, HISTORY_LIMIT, type History } from "./history";
import { asChanges, chipText, chipTooltip } from "./worktreeSummary";

function agent(id: string): Agent {
  return {
    id,
    provider: "claude",
    instance: 1,
    label: "",
    task: "scripting",
    assignment: "",
    status: "working",
    tokens: 0,
    contextPct: 0,
    lastActiveAt: 0,
    live: { command: "claude", cwd: "/p", sessionId: "", running: false, lastLine: "" },
  };
}

describe("split view order", () => {
  const five = ["a1", "a2", "a3", "a4", "a5"].map(agent);
  it.each([
    ["fourth selected comes first", five, "a4", ["a4", "a1", "a2", "a3"]],
    ["first selected keeps the order", five, "a1", ["a1", "a2", "a3", "a4"]],
    ["last selected still shown", five, "a5", ["a5", "a1", "a2", "a3"]],
    ["selection filtered out", five.slice(0, 3), "a5", ["a1", "a2", "a3"]],
    ["no selection", five, "", ["a1", "a2", "a3", "a4"]],
    ["no agents", [], "a1", []],
  ])("%s", (_name, visible, selected, expected) => {
    expect(splitAgents(visible, selected).map((a) => a.id)).toEqual(expected);
  });
});

describe("instruction history", () => {
  // Runs keys against a history and records what the input shows after each; null: key did nothing.
  function run(start: History, keys: string): (string | null)[] {
    let h = start;
    return [...keys].map((k) => {
      const step = k === "u" ? older(h) : newer(h);
      if (!step) return null;
      h = step.history;
      return step.text;
    });
  }
  const sent = ["ls", "pwd", "ls"].reduce(remember, emptyHistory);

  it.each([
    ["up walks older and stops at the oldest", sent, "uuuu", ["ls", "pwd", "ls", "ls"]],
    ["down walks back and clears past the newest", sent, "uuddd", ["ls", "pwd", "ls", "", null]],
    ["down before browsing does nothing", sent, "d", [null]],
    ["up with no history does nothing", emptyHistory, "ud", [null, null]],
  ])("%s", (_name, start, keys, shown) => {
    expect(run(start, keys)).toEqual(shown);
  });

  it("sending resets the position and keeps the newest twenty, repeats included", () => {
    let h = emptyHistory;
    for (let i = 0; i < 25; i++) h = remember(h, i % 2 ? "same" : `cmd ${i}`);
    h = older(older(h)!.history)!.history;
    h = remember(h, "last");
    expect(h.pos).toBe(-1);
    expect(h.entries).toHaveLength(HISTORY_LIMIT);
    expect(h.entries.slice(0, 3)).toEqual(["last", "cmd 24", "same"]);
  });
});

describe("worktree chip", () => {
  const file = (path: string) => ({ status: "M", path });
  it.each([
    [null, ""],
    [{ files: [], commits: 0 }, "no changes yet"],
    [{ files: [file("a.lua")], commits: 2 }, "1 file changed, 2 commits"],
    [{ files: [file("a"), file("b")], commits: 0 }, "2 files changed"],
    [{ files: [], commits: 1 }, "1 commit"],
    [{ files: [file("a.lua")], commits: 1, added: 120, removed: 8 }, "1 file changed, 1 commit +120 -8"],
    [{ files: [], commits: 0, added: 0, removed: 0 }, "no changes yet"],
  ])("%j reads %j", (changes, text) => {
    expect(chipText(changes)).toBe(text);
  });

  it("lists the changed files as its tooltip, or the worktree path when clean", () => {
    expect(chipTooltip({ files: [file("src/a.lua"), { status: "??", path: "b" }], commits: 0 }, "/wt")).toBe(
      "M src/a.lua\n?? b",
    );
    expect(chipTooltip({ files: [], commits: 3 }, "/wt")).toBe("/wt");
    expect(chipTooltip(null, "/wt")).toBe("/wt");
  });

  it("takes a malformed answer as no summary", () => {
    expect(asChanges(null)).toBeNull();
    expect(asChanges({ files: "x", commits: 1 })).toBeNull();
    expect(asChanges({ files: [] })).toBeNull();
    expect(asChanges({ files: [{ status: "M", path: "a" }, { path: 3 }], commits: 0 })).toEqual({
      files: [{ status: "M", path: "a" }],
      commits: 0,
    });
    // Line counts only as a pair of numbers, so a half answer shows no counts rather than "+5 -undefined".
    expect(asChanges({ files: [], commits: 1, added: 5, removed: "2" })).toEqual({ files: [], commits: 1 });
    expect(asChanges({ files: [], commits: 1, added: 5, removed: 2 })).toEqual({
      files: [],
      commits: 1,
      added: 5,
      removed: 2,
    });
  });
});

describe("the host's answers to colour queries", () => {
  // The host answers OSC 10/11/12 and 4 for the page's terminals; what it says must be this theme.
  it("give the colours of the page's terminal theme", () => {
    const source = readFileSync(
      fileURLToPath(new URL("../../../host/src/sessions/terminal_answers.cpp", import.meta.url)),
      "utf8",
    );
    const rgb = (text: string) =>
      [...text.matchAll(/0x([0-9a-f]{2})/g)]
        .map((m) => m[1])
        .reduce((out, byte, i) => out + (i % 3 ? "" : "#") + byte, "");
    const constant = (name: string) => rgb(source.match(new RegExp(`${name}\\{([^}]*)\\}`))![1]);
    expect(constant("theme_foreground")).toBe(terminalTheme.foreground);
    expect(constant("theme_background")).toBe(terminalTheme.background);
    expect(constant("theme_cursor")).toBe(terminalTheme.cursor);
    const palette = source.match(/theme_palette\{\{([\s\S]*?)\}\}/)![1];
    const names = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"] as const;
    const expected = [
      ...names.map((n) => terminalTheme[n]),
      ...names.map((n) => terminalTheme[`bright${n[0].toUpperCase()}${n.slice(1)}` as keyof typeof terminalTheme]),
    ].join("");
    expect(rgb(palette)).toBe(expected);
  });
});
