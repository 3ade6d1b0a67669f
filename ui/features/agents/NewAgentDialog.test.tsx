// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { WorkspaceStore } from "../../state/workspaceStore";
import { initialState, reduce } from "../../state/reducer";
import { NewAgentDialog, STATUS_DEBOUNCE_MS } from "./NewAgentDialog";
import type { GitTrust, RepoStatus } from "../../host/commands";
import { harness, settle, typeInto, type Harness } from "../../testing/viewHarness";

let h: Harness;
let store: WorkspaceStore;
let closed: number;
let started: number;

const ready: RepoStatus = { git_installed: true, is_repo: true, root: "/game", branch: "main", has_commits: true };
const input = () => document.querySelector<HTMLInputElement>("#new-agent-folder")!;
const startButton = () =>
  [...document.querySelectorAll<HTMLButtonElement>(".dialog-foot button")].find(
    (b) => b.textContent?.startsWith("Start") || b.textContent === "Creating worktree",
  )!;

function render() {
  h.render(store, <NewAgentDialog open onClose={() => closed++} onStarted={() => started++} />);
}

beforeEach(() => {
  vi.useFakeTimers();
  closed = 0;
  started = 0;
  h = harness();
  let state = initialState("/game");
  state = reduce(state, {
    type: "setClis",
    clis: [
      {
        provider: "claude",
        command: "claude",
        installed: true,
        path: "/bin/claude",
        version: "2.0",
        prompt: ["{prompt}"],
      },
      { provider: "codex", command: "codex", installed: false, path: null, version: null },
    ],
  });
  store = new WorkspaceStore(state);
});
afterEach(() => {
  h.unmount();
  vi.useRealTimers();
});

describe("repository status", () => {
  it("asks once per pause in typing and drops an answer about an older folder text", async () => {
    render();
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS - 1));
    expect(h.sent("git_repo_status")).toHaveLength(0);
    act(() => typeInto(input(), "/gam"));
    act(() => typeInto(input(), "/game/sub "));
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS));
    expect(h.sent("git_repo_status").map((c) => c.args)).toEqual([{ path: "/game/sub" }]);

    act(() => typeInto(input(), "/elsewhere"));
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS));
    // The answer for /game/sub arrives after the field moved on: it must not show.
    h.sent("git_repo_status")[0].resolve(ready);
    await settle();
    expect(document.body.textContent).not.toContain("Own worktree on branch");
    h.sent("git_repo_status")[1].resolve({ ...ready, is_repo: false, has_commits: false, root: null });
    await settle();
    expect(document.body.textContent).toContain("This folder isn't a git repository");
  });

  it("reads as checked only once the branches and skill packs are in, in places kept for them", async () => {
    const hint = () => document.querySelector("#new-agent-folder-hint")!.textContent;
    const startFrom = () => document.querySelector<HTMLSelectElement>("#new-agent-start-from");
    render();
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS));
    h.sent("git_repo_status")[0].resolve(ready);
    await settle();
    // A press now must not land on a button the answers below are about to move.
    expect(hint()).toBe("Checking the folder...");
    expect(startFrom()?.disabled).toBe(true);
    expect(document.querySelector(".agent-skills")!.textContent).toBe("Looking for skill packs...");

    h.sent("git_start_points")[0].resolve({ current: "main", branches: ["main"], worktrees: [] });
    await settle();
    expect(hint()).toBe("Checking the folder...");
    h.sent("skills_in_project")[0].resolve([]);
    await settle();
    expect(hint()).toBe("The agent works inside this folder.");
    expect(startFrom()?.disabled).toBe(false);
    expect(document.querySelector(".agent-skills")!.textContent).toBe(
      "No skill packs in this project for Claude Code #1.",
    );
  });

  it("reads as checked when the branches cannot be listed, without a start point to choose", async () => {
    render();
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS));
    h.sent("git_repo_status")[0].resolve(ready);
    await settle();
    h.sent("git_start_points")[0].reject("git failed");
    h.sent("skills_in_project")[0].resolve([]);
    await settle();
    expect(document.querySelector("#new-agent-folder-hint")!.textContent).toBe("The agent works inside this folder.");
    expect(document.querySelector("#new-agent-start-from")).toBeNull();
  });
});

describe("Start", () => {
  async function readyDialog() {
    render();
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS));
    h.sent("git_repo_status")[0].resolve(ready);
    await settle();
    expect(document.body.textContent).toContain("Own worktree on branch vexlor/claude-code-1");
  }

  const nothingToAsk: GitTrust = { programs: [], question: null, trusted: null };
  async function answerTrustCheck(answer: GitTrust) {
    expect(h.sent("git_trust_check").map((c) => c.args)).toEqual([{ path: "/game" }]);
    h.sent("git_trust_check")[0].resolve(answer);
    await settle();
  }

  it("makes the worktree, adds the agent there, starts its session and reports the branch returned", async () => {
    await readyDialog();
    act(() => startButton().click());
    expect(startButton().textContent).toBe("Creating worktree");
    expect(h.sent("worktree_create")).toHaveLength(0);
    await answerTrustCheck(nothingToAsk);
    expect(h.sent("worktree_create").map((c) => c.args)).toEqual([{ repo: "/game", name: "claude-code#1" }]);
    h.sent("worktree_create")[0].resolve({
      repo: "/game",
      path: "/game/.vexlor/worktrees/claude-code-1-2",
      branch: "vexlor/claude-code-1-2",
      base: "main",
    });
    await settle();
    expect(h.sent("worktree_prepare").map((c) => c.args)).toEqual([
      { repo: "/game", worktree: "/game/.vexlor/worktrees/claude-code-1-2", agent: "claude-code#1" },
    ]);
    const env = { VEXLOR_AGENT: "claude-code#1", VEXLOR_PORT: "20000", VEXLOR_PORT_COUNT: "3" };
    h.sent("worktree_prepare")[0].resolve({ copied: [".env"], env, setup: ["wally install"] });
    await settle();

    const [agent] = store.getState().agents;
    expect(agent).toMatchObject({
      provider: "claude",
      task: "scripting",
      assignment: "Daily reward system with streaks",
    });
    expect(agent.live).toMatchObject({ command: "claude", cwd: "/game/.vexlor/worktrees/claude-code-1-2" });
    // The host remembers the agent first, then says how to start it in a session it can resume.
    expect(h.sent("agents_save").map((c) => c.args)).toMatchObject([
      {
        project: "/game",
        agent: { id: agent.id, provider: "claude", folder: agent.live.cwd, branch: "vexlor/claude-code-1-2" },
      },
    ]);
    expect(h.sent("agent_launch")).toHaveLength(0);
    h.sent("agents_save")[0].resolve(null);
    await settle();
    expect(h.sent("agent_launch").map((c) => c.args)).toEqual([{ project: "/game", id: agent.id, resume: false }]);
    h.sent("agent_launch")[0].resolve({ args: ["--session-id", "0b1e"], session: "0b1e", resumed: false });
    await settle();
    expect(h.sent("pty_spawn").map((c) => c.args)).toMatchObject([
      {
        program: "claude",
        cwd: "/game/.vexlor/worktrees/claude-code-1-2",
        cols: 120,
        rows: 32,
        args: ["--session-id", "0b1e"],
        env,
        setup: ["wally install"],
      },
    ]);
    // The setup belongs to the first start; the variables stay for every start.
    h.sent("pty_spawn")[0].resolve(null);
    await settle();
    expect(store.getState().agents[0].live).toMatchObject({ env });
    expect(store.getState().agents[0].live.setup).toBeUndefined();
    expect(h.toasts).toEqual([["Starting claude on branch vexlor/claude-code-1-2", "ok"]]);
    expect([started, closed]).toEqual([1, 1]);
  });

  it("keeps the dialog open with the host's text when the worktree cannot be made", async () => {
    await readyDialog();
    act(() => startButton().click());
    await answerTrustCheck(nothingToAsk);
    h.sent("worktree_create")[0].reject("fatal: not a valid object name");
    await settle();
    expect(document.body.textContent).toContain("Could not create the worktree: fatal: not a valid object name");
    expect(store.getState().agents).toEqual([]);
    expect(startButton().disabled).toBe(false);
    expect(closed).toBe(0);
  });

  it("offers Start anyway in the same worktree or Cancel when the project file cannot be used", async () => {
    await readyDialog();
    act(() => startButton().click());
    await answerTrustCheck(nothingToAsk);
    const worktree = { repo: "/game", path: "/game/.vexlor/worktrees/claude-code-1", branch: "vexlor/claude-code-1" };
    h.sent("worktree_create")[0].resolve({ ...worktree, base: "main" });
    await settle();
    h.sent("worktree_prepare")[0].reject('.vexlor.json: unknown key "setpu"');
    await settle();
    expect(document.body.textContent).toContain(
      'The project file could not be used: .vexlor.json: unknown key "setpu"',
    );
    expect(store.getState().agents).toEqual([]);
    const button = (label: string) =>
      [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === label)!;

    act(() => button("Cancel").click());
    expect(document.body.textContent).not.toContain("The project file could not be used");
    expect(closed).toBe(0);

    // Start again: the worktree already made is used, and the file is read again.
    act(() => startButton().click());
    await settle();
    expect(h.sent("worktree_create")).toHaveLength(1);
    h.sent("worktree_prepare")[1].reject("still bad");
    await settle();
    act(() => button("Start anyway").click());
    await settle();
    expect(h.sent("worktree_create")).toHaveLength(1);
    expect(h.sent("worktree_prepare")).toHaveLength(2);
    h.sent("agents_save")[0].resolve(null);
    await settle();
    h.sent("agent_launch")[0].resolve({ args: [], session: null, resumed: false });
    await settle();
    expect(h.sent("pty_spawn").map((c) => c.args)).toMatchObject([{ program: "claude", cwd: worktree.path, args: [] }]);
    expect(h.sent("pty_spawn")[0].args).not.toHaveProperty("setup");
    expect(closed).toBe(1);
  });

  it.each([
    [
      "the checked-out branch by default",
      null,
      "worktree_create",
      { repo: "/game", name: "claude-code#1", from: "develop" },
    ],
    ["another branch", "from:main", "worktree_create", { repo: "/game", name: "claude-code#1", from: "main" }],
    [
      "an existing branch",
      "branch:feature/shop",
      "worktree_create",
      { repo: "/game", name: "claude-code#1", branch: "feature/shop" },
    ],
    ["an existing worktree", "adopt:/wt/hotfix", "worktree_adopt", { repo: "/game", path: "/wt/hotfix" }],
  ])("starts from %s", async (_name, chosen, command, args) => {
    await readyDialog();
    h.sent("git_start_points")[0].resolve({
      current: "develop",
      branches: ["develop", "feature/shop", "hotfix", "main"],
      worktrees: [{ path: "/wt/hotfix", branch: "hotfix" }],
    });
    await settle();
    const select = document.querySelector<HTMLSelectElement>("#new-agent-start-from")!;
    expect(select.value).toBe("from:develop");
    // A branch checked out in a worktree is not offered to use as it is.
    expect([...select.querySelectorAll("option")].map((o) => o.value)).toEqual([
      "from:develop",
      "from:feature/shop",
      "from:hotfix",
      "from:main",
      "branch:feature/shop",
      "branch:main",
      "adopt:/wt/hotfix",
    ]);
    if (chosen)
      act(() => {
        select.value = chosen;
        select.dispatchEvent(new Event("change", { bubbles: true }));
      });
    act(() => startButton().click());
    if (command !== "worktree_adopt") await answerTrustCheck(nothingToAsk);
    await settle();
    expect(h.sent(command).map((c) => c.args)).toEqual([args]);
    h.sent(command)[0].resolve({ repo: "/game", path: "/wt/x", branch: "b", base: "c" });
    await settle();
    // Only a worktree made here is prepared; an adopted one is taken as it is.
    expect(h.sent("worktree_prepare")).toHaveLength(command === "worktree_adopt" ? 0 : 1);
  });

  it.each([
    [
      "ticked, typed",
      true,
      "  Fix \"pets\" in O'Hare's  shop; $(rm -rf x)  ",
      ["Fix \"pets\" in O'Hare's  shop; $(rm -rf x)"],
    ],
    ["ticked, blank: the placeholder example is not sent", true, "   ", []],
    ["not ticked", false, "Shop flow", []],
  ])("first instruction %s", async (_name, ticked, typed, args) => {
    render();
    h.sent("settings_get")[0].resolve({ send_assignment_first: ticked });
    await settle();
    const box = [...document.querySelectorAll<HTMLInputElement>("input[type=checkbox]")].find((b) =>
      b.parentElement?.textContent?.includes("Send the assignment as the first instruction"),
    )!;
    expect(box.checked).toBe(ticked);
    act(() => typeInto(document.querySelector("textarea")!, typed));
    act(() => startButton().click());
    await settle();
    h.sent("agents_save")[0].resolve(null);
    await settle();
    h.sent("agent_launch")[0].resolve({ args: [], session: null, resumed: false });
    await settle();
    expect(h.sent("pty_spawn").map((c) => c.args)).toMatchObject([{ program: "claude", cwd: "/game", args }]);
    // The first instruction is given once: a restart starts the agent plainly.
    h.sent("pty_spawn")[0].resolve(null);
    await settle();
    expect(store.getState().agents[0].live.running).toBe(true);
    expect(store.getState().agents[0].live.firstArgs).toBeUndefined();
  });

  it("offers a custom agent like a built-in one and starts it with the host's arguments only", async () => {
    store.dispatch({
      type: "setClis",
      clis: [
        ...store.getState().clis!,
        { provider: "Wrapper", command: "wrap", installed: true, path: "/t/wrap", version: null, custom: true },
      ],
    });
    render();
    h.sent("settings_get")[0].resolve({ send_assignment_first: true });
    await settle();
    const option = [...document.querySelectorAll<HTMLButtonElement>('[role="radio"]')].find((b) =>
      b.textContent?.startsWith("Wrapper"),
    )!;
    expect([option.textContent, option.disabled]).toEqual(["Wrapperinstalled", false]);
    act(() => option.click());
    act(() => typeInto(document.querySelector("textarea")!, "-fix the shop"));
    expect(document.body.textContent).toContain(
      "Wrapper takes no first instruction; Settings > Custom agents can give it one.",
    );
    expect(startButton().textContent).toBe("Start Wrapper #1");
    act(() => startButton().click());
    await settle();
    expect(h.sent("agents_save")[0].args.agent).toMatchObject({ provider: "Wrapper", command: "wrap" });
    h.sent("agents_save")[0].resolve(null);
    await settle();
    h.sent("agent_launch")[0].resolve({ args: ["--id", "u-1"], session: "u-1", resumed: false });
    await settle();
    expect(h.sent("pty_spawn").map((c) => c.args)).toMatchObject([{ program: "wrap", args: ["--id", "u-1"] }]);
  });

  it("remembers the tick box in the host's settings", async () => {
    render();
    h.sent("settings_get")[0].resolve({});
    await settle();
    const box = [...document.querySelectorAll<HTMLInputElement>("input[type=checkbox]")].find((b) =>
      b.parentElement?.textContent?.includes("Send the assignment"),
    )!;
    expect(box.checked).toBe(false);
    act(() => box.click());
    expect(h.sent("settings_set").map((c) => c.args)).toEqual([{ key: "send_assignment_first", value: true }]);
  });

  it("asks about the repository's programs once, before the worktree, and sends the answer", async () => {
    const question = "This repository runs programs when git works in it: post-checkout hook. Run them?";
    const cases = [
      { label: "Trust", trusted: true },
      { label: "Don't run them", trusted: false },
    ];
    for (const c of cases) {
      h.unmount();
      h = harness();
      await readyDialog();
      act(() => startButton().click());
      await answerTrustCheck({ programs: ["post-checkout hook"], question, trusted: null });
      expect(document.body.textContent).toContain(question);
      expect(h.sent("worktree_create")).toHaveLength(0);
      const button = [...document.querySelectorAll<HTMLButtonElement>("[role=alertdialog] button")].find(
        (b) => b.textContent === c.label,
      )!;
      act(() => button.click());
      await settle();
      expect(h.sent("git_trust_set").map((s) => s.args)).toEqual([{ path: "/game", trusted: c.trusted }]);
      expect(h.sent("worktree_create")).toHaveLength(0);
      h.sent("git_trust_set")[0].resolve({ programs: ["post-checkout hook"], question, trusted: c.trusted });
      await settle();
      expect(document.body.textContent).not.toContain(question);
      expect(h.sent("worktree_create")).toHaveLength(1);
    }
  });

  it("does not ask again about a repository already answered, and closing the question makes nothing", async () => {
    await readyDialog();
    act(() => startButton().click());
    await answerTrustCheck({ programs: ["core.fsmonitor: x"], question: "Run them?", trusted: false });
    expect(document.body.textContent).not.toContain("Run them?");
    expect(h.sent("worktree_create")).toHaveLength(1);

    h.unmount();
    h = harness();
    h.render(store, <NewAgentDialog open onClose={() => closed++} />);
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS));
    h.sent("git_repo_status")[0].resolve(ready);
    await settle();
    act(() => startButton().click());
    await answerTrustCheck({ programs: ["core.fsmonitor: x"], question: "Run them?", trusted: null });
    h.render(store, <NewAgentDialog open={false} onClose={() => closed++} />);
    await settle();
    expect(h.sent("git_trust_set")).toHaveLength(0);
    expect(h.sent("worktree_create")).toHaveLength(0);
    expect(store.getState().agents).toEqual([]);
  });

  it("asks about a changed folder before starting when the worktree box shown is ticked", async () => {
    render();
    act(() => typeInto(input(), "/game"));
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS));
    h.sent("git_repo_status")[0].resolve(ready);
    await settle();
    expect(document.body.textContent).toContain("Own worktree on branch");
    // Start before the new folder's check is due: the box still shows /game's answer.
    act(() => typeInto(input(), "/other"));
    act(() => startButton().click());
    await settle();
    expect(store.getState().agents).toHaveLength(0);
    const asked = h.sent("git_repo_status");
    expect(asked.map((c) => c.args)).toEqual([{ path: "/game" }, { path: "/other" }]);
    asked[1].resolve({ ...ready, root: "/other" });
    await settle();
    expect(h.sent("git_trust_check").map((c) => c.args)).toEqual([{ path: "/other" }]);
    h.sent("git_trust_check")[0].resolve(nothingToAsk);
    await settle();
    expect(h.sent("worktree_create").map((c) => c.args)).toEqual([{ repo: "/other", name: "claude-code#1" }]);
  });

  it("starts in the folder itself before any status answer, from Ctrl+Enter, only when it can start", async () => {
    render();
    const area = document.querySelector("textarea")!;
    const ctrlEnter = () =>
      area.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true }));
    act(() => typeInto(input(), "   "));
    act(ctrlEnter);
    expect(store.getState().agents).toHaveLength(0);

    act(() => typeInto(input(), "/game"));
    act(() => typeInto(area, "  Shop flow  "));
    act(ctrlEnter);
    await settle();
    expect(h.sent("worktree_create")).toHaveLength(0);
    expect(store.getState().agents[0]).toMatchObject({ assignment: "Shop flow", live: { cwd: "/game" } });
    expect(h.toasts).toEqual([["Starting claude in a real terminal", "ok"]]);
  });
});

describe("skills the agent will see", () => {
  it("asks about the repository's root and names the packs the chosen CLI reads there", async () => {
    render();
    act(() => typeInto(input(), "/game/src"));
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS));
    h.sent("git_repo_status")[0].resolve(ready);
    await settle();
    expect(h.sent("skills_in_project").map((c) => c.args)).toEqual([{ root: "/game" }]);
    h.sent("skills_in_project")[0].resolve([
      { name: "ui", agents: ["claude"], added: true, changed: false },
      { name: "datastore-safety", agents: ["claude", "codex"], added: true, changed: false },
      { name: "codex-only", agents: ["codex"], added: false, changed: false },
    ]);
    await settle();
    const note = document.querySelector(".agent-skills")!.textContent;
    expect(note).toContain("Skills Claude Code #1 will see: datastore-safety, ui");
    expect(note).toContain("once they are committed");
  });

  it("says so when the project has none for this CLI", async () => {
    render();
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS));
    h.sent("git_repo_status")[0].resolve({ ...ready, is_repo: false, root: null });
    await settle();
    h.sent("skills_in_project")[0].resolve([{ name: "codex-only", agents: ["codex"], added: false, changed: false }]);
    await settle();
    expect(document.querySelector(".agent-skills")!.textContent).toBe(
      "No skill packs in this project for Claude Code #1.",
    );
  });
});
