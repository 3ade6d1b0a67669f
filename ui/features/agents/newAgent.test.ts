import { describe, expect, it } from "vitest";
import { initialState, reduce } from "../../state/reducer";
import { nextInstance, type CliRecord } from "../../state/model";
import {
  assignmentFor,
  branchPreview,
  cliLine,
  openingProvider,
  repoReady,
  worktreeForm,
  firstInstructionArgs,
} from "./newAgent";
import type { RepoStatus } from "../../host/commands";

const cli = (provider: string, installed: boolean, version: string | null = null): CliRecord => ({
  provider,
  command: provider,
  installed,
  path: installed ? `/bin/${provider}` : null,
  version,
});

describe("provider options", () => {
  const clis = [cli("claude", true, "2.0.1"), cli("codex", true), cli("gemini", false)];
  it.each([
    ["claude", "2.0.1"],
    ["codex", "installed"],
    ["gemini", "not installed"],
    ["antigravity", "no CLI support yet"],
  ])("%s reads %s", (provider, line) => {
    expect(cliLine(clis, provider)).toBe(line);
  });

  const providers = initialState().providers;
  it.each<[string, CliRecord[] | null, string]>([
    ["claude", [cli("claude", true), cli("codex", true)], "claude"],
    ["claude", [cli("claude", false), cli("codex", false), cli("gemini", true)], "gemini"],
    ["codex", [cli("claude", true), cli("codex", false)], "claude"],
    // Nothing installed, or detection has not answered: the choice stays.
    ["claude", [cli("claude", false), cli("codex", false), cli("gemini", false)], "claude"],
    ["codex", null, "codex"],
    // Never one that is not offered, even when its tool is installed.
    ["claude", [cli("claude", false), cli("unlisted", true)], "claude"],
  ])("opening with %s chosen takes the first selectable provider", (current, detected, expected) => {
    expect(openingProvider(current, providers, detected)).toBe(expected);
  });
});

describe("worktree field", () => {
  const status = (patch: Partial<RepoStatus>): RepoStatus => ({
    git_installed: true,
    is_repo: true,
    root: "/game",
    branch: "main",
    has_commits: true,
    ...patch,
  });
  it.each<[RepoStatus | null, string, boolean]>([
    [null, "none", false],
    [status({ git_installed: false, is_repo: false, has_commits: false }), "no-git", false],
    [status({ is_repo: false, has_commits: false }), "not-repo", false],
    [status({ has_commits: false }), "no-commits", false],
    [status({}), "ready", true],
  ])("status %j shows %s", (s, form, ready) => {
    expect(worktreeForm(s)).toBe(form);
    expect(repoReady(s)).toBe(ready);
  });

  it("previews the branch of the number the next agent gets, which closed agents free again", () => {
    let s = initialState();
    for (const id of ["a", "b", "c"]) {
      s = reduce(s, {
        type: "addAgent",
        id,
        provider: "claude",
        task: "ui",
        assignment: "",
        live: { command: "claude", cwd: "/g" },
      });
    }
    s = reduce(s, { type: "remove", id: "b" });
    expect(branchPreview("claude", nextInstance(s.agents, "claude"))).toBe("vexlor/claude-code-4");
    expect(branchPreview("gemini", nextInstance(s.agents, "gemini"))).toBe("vexlor/gemini-cli-1");
    s = reduce(reduce(s, { type: "remove", id: "a" }), { type: "remove", id: "c" });
    expect(branchPreview("claude", nextInstance(s.agents, "claude"))).toBe("vexlor/claude-code-1");
  });
});

it.each([
  ["", "debugging", "Find why pets stop following after respawn"],
  ["   ", "testing", "Specs for ShopUI purchase flow"],
  ["  Fix the shop  ", "testing", "Fix the shop"],
])("assignment %j with %s becomes %j", (text, task, expected) => {
  expect(assignmentFor(text, task)).toBe(expected);
});

describe("first instruction arguments", () => {
  it.each<[string, string[] | undefined, string, string[]]>([
    ["positional", ["{prompt}"], ' say "hi" ', ['say "hi"']],
    ["after its flag", ["-i", "{prompt}"], "it's $HOME; `x`", ["-i", "it's $HOME; `x`"]],
    ["blank", ["-i", "{prompt}"], " \n ", []],
    ["joined to its option", ["-i={prompt}"], "-y --version\nsecond", ["-i=-y --version\nsecond"]],
    ["after --", ["--", "{prompt}"], "--help", ["--", "--help"]],
    ["naming the placeholder", ["--prompt={prompt}"], "say {prompt}", ["--prompt=say {prompt}"]],
    ["a CLI with no form", undefined, "Shop flow", []],
  ])("%s", (_name, prompt, typed, expected) => {
    expect(firstInstructionArgs(prompt ? { prompt } : undefined, typed)).toEqual(expected);
  });
});
