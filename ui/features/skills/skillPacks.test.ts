import { describe, expect, it } from "vitest";
import type { ProjectSkill, SkillPack } from "../../host/commands";
import { initialState, reduce } from "../../state/reducer";
import { parsePacks, parseProjectSkills, skillsForProvider } from "../../state/skills";
import { removeResultText, skillRows } from "./skillPacks";

const pack = (name: string, source: SkillPack["source"] = "built-in"): SkillPack => ({
  name,
  description: `${name} rules`,
  source,
  files: ["SKILL.md"],
});
const inProject = (name: string, agents: string[], added = true, changed = false): ProjectSkill => ({
  name,
  description: `${name} here`,
  agents,
  added,
  changed,
});

function agentsOf(...providers: string[]) {
  let state = initialState("/game");
  providers.forEach(
    (provider, i) =>
      (state = reduce(state, {
        type: "addAgent",
        id: `a${i}`,
        provider,
        task: "scripting",
        assignment: "",
        live: { command: provider, cwd: "/game" },
      })),
  );
  return state.agents;
}

describe("skill rows", () => {
  const library = [pack("luau-style"), pack("datastore-safety"), pack("house-rules", "user")];
  const agents = agentsOf("claude", "codex", "claude", "antigravity");

  it.each([
    ["a pack not in the project", "datastore-safety", { inProject: false, added: false, usedBy: [] }],
    [
      "a pack only Claude Code reads there",
      "luau-style",
      { inProject: true, added: true, usedBy: ["Claude Code #1", "Claude Code #2"] },
    ],
    ["a pack no running agent's CLI reads", "house-rules", { inProject: true, added: true, usedBy: [] }],
    [
      "a skill put in the project by hand",
      "hand-made",
      { source: "project", inProject: true, added: false, usedBy: ["Codex #1"] },
    ],
  ])("%s", (_, name, expected) => {
    const project = [
      inProject("luau-style", ["claude"]),
      inProject("house-rules", ["gemini"]),
      inProject("hand-made", ["codex"], false),
    ];
    const row = skillRows(library, project, agents).find((r) => r.name === name);
    expect(row).toMatchObject(expected);
  });

  it("keeps the library's order and puts project-only skills after it, by name", () => {
    const project = [inProject("zeta", ["claude"], false), inProject("alpha", ["claude"], false)];
    expect(skillRows(library, project, []).map((r) => r.name)).toEqual([
      "luau-style",
      "datastore-safety",
      "house-rules",
      "alpha",
      "zeta",
    ]);
  });

  it("carries a problem from either side and the changed mark from the project", () => {
    const broken = { ...pack("ui"), problem: "SKILL.md has no front matter" };
    const project = [
      { ...inProject("luau-style", ["claude"], true, true) },
      { ...inProject("odd", []), problem: "bad" },
    ];
    const rows = skillRows([broken, pack("luau-style")], project, []);
    expect(rows.map((r) => [r.name, r.problem, r.changed])).toEqual([
      ["ui", "SKILL.md has no front matter", false],
      ["luau-style", undefined, true],
      ["odd", "bad", false],
    ]);
  });
});

describe("host answers", () => {
  it.each([
    ["not a list", { name: "x" }, []],
    ["entries without a name or with an empty one", [{ description: "d" }, { name: "" }, null, "x"], []],
    [
      "missing fields filled, unknown source read as the user's",
      [{ name: "a", files: ["SKILL.md", 3] }],
      [{ name: "a", description: "", source: "user", files: ["SKILL.md"] }],
    ],
  ])("packs: %s", (_, answer, expected) => {
    expect(parsePacks(answer)).toEqual(expected);
  });

  it("project skills: only an exact true marks a skill as added or changed", () => {
    expect(parseProjectSkills([{ name: "a", agents: ["claude", 1], added: "yes", changed: 1, problem: "p" }])).toEqual([
      { name: "a", description: "", agents: ["claude"], added: false, changed: false, problem: "p" },
    ]);
  });

  it.each([
    ["claude", ["datastore-safety", "luau-style"]],
    ["gemini", ["luau-style"]],
    ["antigravity", []],
  ])("the skills a %s agent sees", (provider, expected) => {
    const project = [inProject("luau-style", ["gemini", "claude", "codex"]), inProject("datastore-safety", ["claude"])];
    expect(skillsForProvider(project, provider)).toEqual(expected);
  });
});

describe("remove result", () => {
  it.each([
    [[], "Removed ui from the project"],
    [[".claude/skills/ui/SKILL.md"], "Removed ui; kept a file you changed: .claude/skills/ui/SKILL.md"],
    [["a", "b", "c", "d", "e"], "Removed ui; kept files you changed: a, b, c and 2 more"],
  ])("kept %j", (kept, text) => {
    expect(removeResultText("ui", kept)).toBe(text);
  });
});
