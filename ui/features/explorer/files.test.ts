import { describe, expect, test } from "vitest";
import {
  badgeFor,
  changeMarks,
  changedFolders,
  isCodeFile,
  normalisePath,
  pathRules,
  shownPath,
  sizeText,
  textLines,
  treeRows,
  type Listing,
} from "./files";
import type { DirEntry } from "../../host/commands";

const windows = pathRules("windows");
const linux = pathRules("linux");

describe("paths by the host's rules", () => {
  test.each([
    [windows, "C:/Game/src/Main.lua", "C:\\Game\\src\\main.lua", true],
    [windows, "c:\\game\\SRC\\main.LUA", "C:/Game/src/Main.lua", true],
    [linux, "/home/u/game/Main.lua", "/home/u/game/Main.lua", true],
    [linux, "/home/u/game/Main.lua", "/home/u/game/main.lua", false],
    [linux, "/home/u/game/a\\b", "/home/u/game/a/b", false],
  ])("%#: %s and %s meet: %s", (rules, a, b, same) => {
    expect(normalisePath(a, rules) === normalisePath(b, rules)).toBe(same);
  });

  test("before the host says which platform it is, the Windows rules apply", () => {
    expect(pathRules(null)).toEqual(windows);
  });

  test("marks follow the platform: two Linux files differing in case keep their own status", () => {
    const statuses = [
      { path: "/p/Readme.md", status: "M" },
      { path: "/p/README.md", status: "??" },
    ];
    expect([...changeMarks(statuses, linux)]).toEqual([
      ["/p/Readme.md", "M"],
      ["/p/README.md", "??"],
    ]);
    const marks = changeMarks([{ path: "C:\\P/Src/A.lua", status: "MM" }], windows);
    expect(badgeFor(marks.get(normalisePath("c:\\p\\src\\a.lua", windows)))?.letter).toBe("M");
  });
});

describe("folders holding changes", () => {
  test("every ancestor of a changed file, however deep, and nothing else", () => {
    const marks = changeMarks([{ path: "/p/a/b/c/deep.lua", status: "M" }], linux);
    const folders = changedFolders(marks, linux);
    for (const f of ["/p", "/p/a", "/p/a/b", "/p/a/b/c"]) expect(folders.has(f)).toBe(true);
    for (const f of ["/p/a/b/c/deep.lua", "/p/a/bb", "/p/ab", ""]) expect(folders.has(f)).toBe(false);
  });

  test("on Windows, whatever git's separators and letter case", () => {
    const marks = changeMarks([{ path: "C:/Game/Src/Client/x.luau", status: "??" }], windows);
    const folders = changedFolders(marks, windows);
    expect(folders.has(normalisePath("C:\\game\\src", windows))).toBe(true);
    expect(folders.has(normalisePath("C:\\game\\sr", windows))).toBe(false);
  });
});

test.each([
  ["M", "M", "warn", "modified"],
  ["MM", "M", "warn", "modified"],
  ["A", "A", "ok", "added"],
  ["AM", "A", "ok", "added"],
  ["??", "U", "ok", "untracked"],
  ["D", "D", "err", "deleted"],
  ["RM", "R", "warn", "renamed"],
  ["UU", null, null, null],
  ["!!", null, null, null],
  ["", null, null, null],
])("status %j gets badge %s", (code, letter, tone, tip) => {
  const badge = badgeFor(code);
  expect(badge && [badge.letter, badge.tone, badge.tip]).toEqual(letter ? [letter, tone, tip] : null);
});

test.each([
  [0, "0 B"],
  [1023, "1023 B"],
  [1024, "1.0 KB"],
  [1536, "1.5 KB"],
  [600000, "585.9 KB"],
  [5 * 1024 * 1024, "5120.0 KB"],
])("%i bytes read %s", (bytes, text) => {
  expect(sizeText(bytes)).toBe(text);
});

test.each([
  ["/home/u/game/src/a.lua", "/home/u/game", "src/a.lua"],
  ["/home/u/game/src/a.lua", "/home/u/game/", "src/a.lua"],
  ["C:\\Game\\src\\a.lua", "C:\\Game", "src\\a.lua"],
  ["C:\\game\\src\\a.lua", "C:\\Game", "C:\\game\\src\\a.lua"],
  ["/home/u/gamer/a.lua", "/home/u/game", "/home/u/gamer/a.lua"],
  ["/tmp/other.lua", "/home/u/game", "/tmp/other.lua"],
  ["/tmp/a.lua", "", "/tmp/a.lua"],
])("%s under %j shows as %s", (file, dir, shown) => {
  expect(shownPath(file, dir)).toBe(shown);
});

test("lines split at \\n, with CRLF ends and a final empty line kept", () => {
  expect(textLines("a\r\n  b\n\nc\n")).toEqual(["a", "  b", "", "c", ""]);
  expect(textLines("")).toEqual([""]);
});

test.each([
  ["init.lua", true],
  ["Main.LUAU", true],
  ["x.lua.txt", false],
  ["lua", false],
  ["readme.md", false],
])("%s is a code file: %s", (name, code) => {
  expect(isCodeFile(name)).toBe(code);
});

describe("tree rows", () => {
  const dir = (path: string): DirEntry => ({ name: path.split("/").pop()!, path, is_dir: true, size: 0 });
  const file = (path: string): DirEntry => ({ name: path.split("/").pop()!, path, is_dir: false, size: 1 });
  const listings = new Map<string, Listing>([
    ["/p", [dir("/p/src"), dir("/p/locked"), dir("/p/unread"), file("/p/a.lua")]],
    ["/p/src", [dir("/p/src/client"), file("/p/src/b.lua")]],
    ["/p/src/client", [file("/p/src/client/c.lua")]],
    ["/p/locked", "error"],
  ]);
  const rows = (expanded: string[]) =>
    treeRows("/p", listings, new Set(expanded)).map((r) =>
      r.kind === "error" ? `${r.depth} !${r.folder}` : `${r.depth} ${r.expanded ? "v" : ""}${r.entry.name}`,
    );

  test("closed folders hide their known children", () => {
    expect(rows([])).toEqual(["0 src", "0 locked", "0 unread", "0 a.lua"]);
  });

  test("open folders nest their children, an unreadable one shows a note, an unlisted one nothing", () => {
    expect(rows(["/p/src", "/p/src/client", "/p/locked", "/p/unread"])).toEqual([
      "0 vsrc",
      "1 vclient",
      "2 c.lua",
      "1 b.lua",
      "0 vlocked",
      "1 !/p/locked",
      "0 vunread",
      "0 a.lua",
    ]);
  });

  test("an open folder under a closed one stays hidden", () => {
    expect(rows(["/p/src/client"])).toEqual(["0 src", "0 locked", "0 unread", "0 a.lua"]);
  });

  test("an unreadable or unlisted project folder gives a note or nothing", () => {
    expect(treeRows("/x", listings, new Set())).toEqual([]);
    expect(treeRows("/p/locked", listings, new Set())).toEqual([{ kind: "error", folder: "/p/locked", depth: 0 }]);
  });
});
