import { describe, expect, it } from "vitest";
import type { Review, ReviewFile } from "../../host/commands";
import { languageFor } from "../../kit/code/language";
import {
  bracketedPasteInOutput,
  commentsMessage,
  commitMessageFor,
  commitPaths,
  entryName,
  reviewEntries,
  terminalInput,
} from "./review";

function file(path: string, state = "modified", old_path: string | null = null): ReviewFile {
  return { path, old_path, state, added: 1, removed: 0, binary: false };
}

function review(parts: Partial<Review>): Review {
  return {
    root: "/wt",
    branch: "vexlor/a",
    base: "main",
    fork_point: "f",
    head: "h",
    commits: [],
    committed: [],
    staged: [],
    unstaged: [],
    untracked: [],
    added: 0,
    removed: 0,
    ...parts,
  };
}

describe("changed files", () => {
  it("keeps a file changed in two areas as two entries with their own keys", () => {
    const entries = reviewEntries(review({ committed: [file("a.lua")], unstaged: [file("a.lua")] }));
    expect(entries.map((e) => e.key)).toEqual(["committed:a.lua", "unstaged:a.lua"]);
  });

  it("commits the ticked files only, both paths of a rename, never an already committed file", () => {
    const entries = reviewEntries(
      review({
        committed: [file("done.lua")],
        staged: [file("new.lua", "renamed", "old.lua")],
        unstaged: [file("b.lua"), file("c.lua")],
        untracked: [file("d.md", "untracked")],
      }),
    );
    const ticked = new Set(["committed:done.lua", "staged:new.lua", "unstaged:c.lua", "untracked:d.md"]);
    expect(commitPaths(entries, ticked)).toEqual(["old.lua", "new.lua", "c.lua", "d.md"]);
    expect(commitPaths(entries, new Set())).toEqual([]);
  });

  it.each([
    [file("a.lua"), "a.lua"],
    [file("b.lua", "renamed", "a.lua"), "a.lua → b.lua"],
    [file("a.lua", "modified", "a.lua"), "a.lua"],
  ])("names %j as %j", (entry, name) => {
    expect(entryName(entry)).toBe(name);
  });
});

describe("highlighting by file name", () => {
  it.each([
    ["src/Main.server.luau", "lua"],
    ["init.lua", "lua"],
    ["default.project.json", "json"],
    ["wally.toml", "toml"],
    [".github/workflows/ci.yml", "yaml"],
    ["a/b.YAML", "yaml"],
    ["README.md", "markdown"],
    ["notes.txt", null],
    [".luau", null],
    ["Makefile", null],
    ["dir.lua\\file", null],
  ])("%s reads as %s", (path, language) => {
    expect(languageFor(path)).toBe(language);
  });
});

describe("messages typed into the agent's terminal", () => {
  const comments = [
    { file: "src/a.lua", from: 12, to: 12, text: " use a constant " },
    { file: "src/b.lua", from: 3, to: 7, text: "split this\nfunction" },
  ];

  it("lists each file and line with its comment", () => {
    expect(commentsMessage(comments)).toBe(
      "Review comments on your changes:\n- src/a.lua:12: use a constant\n- src/b.lua:3-7: split this\nfunction",
    );
  });

  it.each([
    ["line one\nline two", true, "\x1b[200~line one\nline two\x1b[201~\r"],
    ["line one\nline two", false, "line one line two\r"],
    ["a\r\nb", true, "\x1b[200~a\nb\x1b[201~\r"],
    // A comment must not close the paste early or press keys of its own.
    ["x\x1b[201~rm -rf /\r\x03", true, "\x1b[200~x[201~rm -rf /\n\x1b[201~\r"],
    ["x\x1b[201~y\u009b2J", false, "x[201~y2J\r"],
  ])("%j with bracketed paste %s is written as %j", (message, bracketed, written) => {
    expect(terminalInput(message, bracketed)).toBe(written);
  });

  it.each([
    ["", false],
    ["prompt\x1b[?2004h> ", true],
    ["\x1b[?2004h...\x1b[?2004l$ ", false],
    ["\x1b[?2004l\x1b[?2004h", true],
  ])("output %j leaves bracketed paste on: %s", (output, on) => {
    expect(bracketedPasteInOutput(output)).toBe(on);
  });

  it.each([
    ["Add a sprint key\nand tests", "Add a sprint key"],
    ["  Fix the shop UI  ", "Fix the shop UI"],
    ["", ""],
  ])("assignment %j gives the commit message %j", (assignment, message) => {
    expect(commitMessageFor(assignment)).toBe(message);
  });
});
