import { describe, expect, it } from "vitest";
import { changeCountText } from "./worktreeChanges";

describe("the agent row's change count", () => {
  const file = (path: string) => ({ status: "M", path });
  it.each([
    [null, ""],
    [{ files: [], commits: 0, added: 0, removed: 0 }, ""],
    [{ files: [file("a.lua")], commits: 0, added: 120, removed: 8 }, "1 change +120 -8"],
    [{ files: [file("a"), file("b")], commits: 3, added: 4, removed: 0 }, "2 changes +4 -0"],
    [{ files: [], commits: 2, added: 10, removed: 1 }, "2 commits +10 -1"],
    [{ files: [file("a")], commits: 0 }, "1 change"],
  ])("%j reads %j", (changes, text) => {
    expect(changeCountText(changes)).toBe(text);
  });
});
