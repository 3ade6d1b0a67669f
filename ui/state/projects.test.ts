import { afterEach, describe, expect, it, vi } from "vitest";
import { recentProjects, rememberProject, savedProjectDir } from "./projects";
import { memoryStorage } from "../testing/memoryStorage";
import { WorkspaceStore } from "./workspaceStore";
import { initialState } from "./reducer";

afterEach(() => vi.unstubAllGlobals());

describe("remembered folders", () => {
  it("moves a chosen folder to the front without duplicates and keeps six", () => {
    vi.stubGlobal("localStorage", memoryStorage());
    for (const dir of ["/a", "/b", "/c", "/d", "/e", "/f", "/g"]) rememberProject(dir);
    expect(recentProjects()).toEqual(["/g", "/f", "/e", "/d", "/c", "/b"]);
    rememberProject("/d");
    expect(recentProjects()).toEqual(["/d", "/g", "/f", "/e", "/c", "/b"]);
    expect(savedProjectDir()).toBe("/d");
    expect(localStorage.getItem("vexlor.projectDir")).toBe("/d");
  });

  it.each([
    ["absent", null],
    ["not JSON", "[oops"],
    ["not a list", '{"a":1}'],
  ])("reads a %s list as empty", (_name, text) => {
    vi.stubGlobal("localStorage", memoryStorage());
    if (text !== null) localStorage.setItem("vexlor.recentProjects", text);
    expect(recentProjects()).toEqual([]);
    expect(savedProjectDir()).toBe("");
  });

  it("drops entries that are not folder names", () => {
    vi.stubGlobal("localStorage", memoryStorage());
    localStorage.setItem("vexlor.recentProjects", '["/a", 3, null, "/b"]');
    expect(recentProjects()).toEqual(["/a", "/b"]);
  });

  it("choosing a folder through the store remembers it, and a refusing storage still changes the state", () => {
    vi.stubGlobal("localStorage", memoryStorage());
    const store = new WorkspaceStore(initialState());
    store.dispatch({ type: "setProjectDir", dir: "/game" });
    expect(recentProjects()).toEqual(["/game"]);

    vi.stubGlobal("localStorage", memoryStorage(true));
    store.dispatch({ type: "setProjectDir", dir: "/other" });
    expect(store.getState().projectDir).toBe("/other");
    expect(recentProjects()).toEqual([]);
  });

  it("works without any storage at all", () => {
    vi.stubGlobal("localStorage", undefined);
    rememberProject("/x");
    expect(savedProjectDir()).toBe("");
    expect(recentProjects()).toEqual([]);
  });
});
