import { describe, expect, it } from "vitest";
import { fileReferences, keyAction, resolveReference, zoomed, type KeyAction, type KeyInput } from "./manners";

function key(spec: string, type = "keydown"): KeyInput {
  // The key itself may be "+": modifiers are the words before it.
  const [, mods = "", name = ""] = /^((?:[A-Za-z]+\+)*)(.+)$/.exec(spec) ?? [];
  const parts = mods.split("+");
  return {
    type,
    key: name,
    ctrlKey: parts.includes("Ctrl"),
    shiftKey: parts.includes("Shift"),
    altKey: parts.includes("Alt"),
    metaKey: parts.includes("Meta"),
  };
}

describe("terminal keys", () => {
  it.each<[string, boolean, KeyAction]>([
    ["Ctrl+c", true, "copy"],
    ["Ctrl+c", false, "interrupt"],
    ["Ctrl+Shift+C", false, "copy"],
    ["Ctrl+Shift+C", true, "copy"],
    ["Ctrl+v", false, "paste"],
    ["Ctrl+Shift+V", true, "paste"],
    ["Ctrl+Shift+F", false, "find"],
    ["Ctrl+=", false, "zoomIn"],
    ["Ctrl+Shift++", false, "zoomIn"],
    ["Ctrl+-", false, "zoomOut"],
    ["Ctrl+0", false, "zoomReset"],
    // Keys the program must still get.
    ["Ctrl+d", true, "pass"],
    ["Ctrl+Alt+c", true, "pass"],
    ["Ctrl+Meta+v", false, "pass"],
    ["c", true, "pass"],
    ["Shift+C", true, "pass"],
    ["Ctrl+Shift+X", false, "pass"],
  ])("%s with selection %s is %s", (spec, selected, action) => {
    expect(keyAction(key(spec), selected)).toBe(action);
  });

  it("acts on the key going down only, so a copy or a zoom happens once per press", () => {
    expect(keyAction(key("Ctrl+c", "keyup"), true)).toBe("pass");
    expect(keyAction(key("Ctrl+=", "keypress"), false)).toBe("pass");
  });
});

describe("terminal zoom", () => {
  it.each([
    [12.5, "zoomIn", 13.5],
    [12.5, "zoomOut", 11.5],
    [20, "zoomReset", 12.5],
    [32, "zoomIn", 32],
    [8, "zoomOut", 8],
    [NaN, "zoomIn", 13.5],
    [500, "zoomOut", 31],
  ] as const)("%s then %s gives %s", (from, action, to) => {
    expect(zoomed(from, action)).toBe(to);
  });
});

describe("file references in output", () => {
  it.each([
    ["error in src/Main.server.luau:12: oops", [["src/Main.server.luau", 12, "src/Main.server.luau:12"]]],
    ["  at ./lib/util.lua:3:14", [["./lib/util.lua", 3, "./lib/util.lua:3:14"]]],
    [
      "/home/u/p/init.luau:1 and ../x/y.ts:40",
      [
        ["/home/u/p/init.luau", 1, "/home/u/p/init.luau:1"],
        ["../x/y.ts", 40, "../x/y.ts:40"],
      ],
    ],
    ["see https://example.com/a/b.js:80 for more", []],
    ["time 12:30 and ratio 1.5:2", []],
    ["Makefile:3 has no extension", []],
    ["zero line file.luau:0", []],
  ] as const)("%s", (text, expected) => {
    const found = fileReferences(text).map((r) => [r.path, r.line, text.slice(r.start, r.start + r.length)]);
    expect(found).toEqual(expected);
  });

  it.each([
    ["src/a.luau", "/p", "/p/src/a.luau"],
    ["./a.luau", "/p/q/", "/p/q/a.luau"],
    ["../b.luau", "/p/q", "/p/b.luau"],
    ["/abs/c.luau", "/p", "/abs/c.luau"],
    ["../../../d.luau", "/p", ""],
    ["~/e.luau", "/p", ""],
    ["f.luau", "", ""],
  ])("%s from %s is %s", (path, cwd, expected) => {
    expect(resolveReference(path, cwd)).toBe(expected);
  });
});
