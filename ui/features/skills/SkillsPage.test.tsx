// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act } from "react";
import { setFolderPresenter } from "../../kit/pickFolder";
import { initialState, reduce } from "../../state/reducer";
import { WorkspaceStore } from "../../state/workspaceStore";
import { buttonNamed, harness, settle, type Harness } from "../../testing/viewHarness";
import { SkillsPage } from "./SkillsPage";

let h: Harness;

const library = [
  { name: "luau-style", description: "Strict Luau", source: "built-in", files: ["SKILL.md"] },
  { name: "ui", description: "One way to build UI", source: "built-in", files: ["SKILL.md"] },
];

function render() {
  let state = initialState("/game");
  state = reduce(state, {
    type: "addAgent",
    id: "a1",
    provider: "claude",
    task: "scripting",
    assignment: "",
    live: { command: "claude", cwd: "/game" },
  });
  h.render(new WorkspaceStore(state), <SkillsPage />);
}

/** Answers the latest list and project questions; the project holds luau-style added by us. */
async function answerLists(project: unknown[] = [{ name: "luau-style", agents: ["claude"], added: true }]) {
  h.sent("skills_list").at(-1)!.resolve(library);
  h.sent("skills_in_project").at(-1)!.resolve(project);
  await settle();
}

const item = (name: string) => document.querySelector<HTMLElement>(`[data-skill="${name}"]`)!;
const textPane = () => document.querySelector(".skill-text")!.textContent;

beforeEach(() => {
  h = harness();
});
afterEach(() => {
  setFolderPresenter(null);
  h.unmount();
});

describe("the list", () => {
  it("shows each pack with who uses it and the action that fits", async () => {
    render();
    expect(h.sent("skills_in_project").map((c) => c.args)).toEqual([{ root: "/game" }]);
    await answerLists();
    expect(item("luau-style").textContent).toContain("Used by Claude Code #1");
    expect(item("luau-style").querySelector("button.btn")!.textContent).toBe("Remove");
    expect(item("ui").textContent).toContain("Not in this project");
    expect(item("ui").querySelector("button.btn")!.textContent).toBe("Add to project");
  });

  it("says why when the host cannot list, and still shows what it could", async () => {
    render();
    h.sent("skills_list")[0].resolve(library);
    h.sent("skills_in_project")[0].reject("the project folder is gone");
    await settle();
    expect(document.querySelector("[role=alert]")!.textContent).toBe("the project folder is gone");
    expect(item("ui").textContent).toContain("Not in this project");
  });
});

describe("a pack's text", () => {
  it("shows the chosen pack's text and drops an answer about the pack chosen before", async () => {
    render();
    await answerLists();
    expect(h.sent("skills_read").map((c) => c.args)).toEqual([{ name: "luau-style" }]);
    act(() => item("ui").querySelector<HTMLButtonElement>(".skill-pick")!.click());
    h.sent("skills_read")[0].resolve({ name: "luau-style", file: "SKILL.md", text: "--!strict everywhere" });
    await settle();
    expect(textPane()).not.toContain("--!strict");
    h.sent("skills_read")[1].resolve({ name: "ui", file: "SKILL.md", text: "Use UIScale" });
    await settle();
    expect(textPane()).toContain("Use UIScale");
  });
});

describe("changing the project", () => {
  it("adds to the project folder, then asks the host again", async () => {
    render();
    await answerLists();
    act(() => buttonNamed("Add to project").click());
    expect(h.sent("skills_add_to_project").map((c) => c.args)).toEqual([{ root: "/game", name: "ui" }]);
    // A second press while the first runs must not send another change.
    expect(buttonNamed("Remove").disabled).toBe(true);
    h.sent("skills_add_to_project")[0].resolve({
      name: "ui",
      written: [".claude/skills/ui/SKILL.md", ".agents/skills/ui/SKILL.md"],
    });
    await settle();
    expect(h.toasts).toEqual([["Added ui to the project (2 files)", "ok"]]);
    expect(h.sent("skills_in_project")).toHaveLength(2);
  });

  it.each([
    [[], ["Removed luau-style from the project", "ok"]],
    [
      [".claude/skills/luau-style/SKILL.md"],
      ["Removed luau-style; kept a file you changed: .claude/skills/luau-style/SKILL.md", "warn"],
    ],
  ])("removes, warning about files kept: %j", async (kept, toast) => {
    render();
    await answerLists();
    act(() => buttonNamed("Remove").click());
    h.sent("skills_remove_from_project")[0].resolve({ name: "luau-style", removed: [], kept });
    await settle();
    expect(h.toasts).toEqual([toast]);
  });

  it("reports a refused change and lists again", async () => {
    render();
    await answerLists();
    act(() => buttonNamed("Add to project").click());
    h.sent("skills_add_to_project")[0].reject("a file of that name is already there");
    await settle();
    expect(h.toasts).toEqual([["a file of that name is already there", "warn"]]);
    expect(h.sent("skills_list")).toHaveLength(2);
  });

  it("copies a folder the user picks into the library and shows the new pack", async () => {
    const asked: string[] = [];
    setFolderPresenter(({ title }) => {
      asked.push(title);
      return Promise.resolve("/home/u/my-pack");
    });
    render();
    await answerLists();
    await act(async () => buttonNamed("Add from folder").click());
    expect(asked).toEqual(["Choose a skill pack folder"]);
    expect(h.sent("skills_import").map((c) => c.args)).toEqual([{ folder: "/home/u/my-pack" }]);
    h.sent("skills_import")[0].resolve({ name: "my-pack", description: "Ours", source: "user", files: [] });
    await settle();
    expect(h.toasts).toEqual([["Added my-pack to your skills", "ok"]]);
    h.sent("skills_list")
      .at(-1)!
      .resolve([...library, { name: "my-pack", description: "Ours", source: "user" }]);
    h.sent("skills_in_project").at(-1)!.resolve([]);
    await settle();
    expect(item("my-pack").classList.contains("is-chosen")).toBe(true);
  });

  it("forgets a pack the user copied in, and only such a pack", async () => {
    render();
    h.sent("skills_list")
      .at(-1)!
      .resolve([...library, { name: "my-pack", description: "Ours", source: "user", files: [] }]);
    h.sent("skills_in_project").at(-1)!.resolve([]);
    await settle();
    expect(item("luau-style").textContent).not.toContain("Forget");
    act(() => item("my-pack").querySelector<HTMLButtonElement>("button[title^='Remove this pack']")!.click());
    expect(h.sent("skills_forget").map((c) => c.args)).toEqual([{ name: "my-pack" }]);
    h.sent("skills_forget")[0].resolve(null);
    await settle();
    expect(h.toasts).toEqual([["Removed my-pack from your skills", "ok"]]);
    expect(h.sent("skills_list")).toHaveLength(2);
  });
});
