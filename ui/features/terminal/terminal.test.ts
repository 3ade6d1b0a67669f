import { describe, expect, it } from "vitest";
import type { Agent } from "../../state/model";
import { splitAgents } from "./split";
import { emptyHistory, newer, older, remember, HISTORY_LIMIT, type History } from "./history";
import { asChanges, chipText, chipTooltip } from "./worktreeSummary";
import { answeredPart } from "./shownOutput";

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
  });
});

describe("replayed output already answered", () => {
  it.each([
    ["never shown", { total: 500, shown: 0 }, 500, 0],
    ["all shown", { total: 500, shown: 500 }, 500, 500],
    ["new output since", { total: 800, shown: 500 }, 800, 500],
    ["buffer cut past what was shown", { total: 900_000, shown: 100_000 }, 400_000, 0],
    ["buffer cut inside what was shown", { total: 900_000, shown: 700_000 }, 400_000, 200_000],
  ])("%s", (_name, stream, replayLength, answered) => {
    expect(answeredPart(stream, replayLength)).toBe(answered);
  });
});
