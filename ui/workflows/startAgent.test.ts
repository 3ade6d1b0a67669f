import { describe, expect, it } from "vitest";
import { hostCommands } from "../host/commands";
import { SessionClient } from "../host/sessionClient";
import { initialState } from "../state/reducer";
import { WorkspaceStore } from "../state/workspaceStore";
import { testHost, type TestHost } from "../testing/testHost";
import { NewAgentStart, setUpGit, startChoice, type NewAgentRequest, type StartSteps } from "./startAgent";

const worktree = { repo: "/game", path: "/game/.vexlor/worktrees/codex-1", branch: "vexlor/codex-1", base: "main" };

/** A stand-in host that answers each command from `answers` (a function throws the host's text). */
function answering(answers: Record<string, unknown>): TestHost {
  const host = testHost();
  host.link.invoke = (cmd, args) => {
    host.calls.push({ cmd, args });
    const answer = answers[cmd];
    if (typeof answer === "function") {
      try {
        return Promise.resolve(answer());
      } catch (error) {
        return Promise.reject(error);
      }
    }
    return Promise.resolve(answer ?? null);
  };
  return host;
}

const ready = { git_installed: true, is_repo: true, root: "/game", branch: "main", has_commits: true };

function request(patch: Partial<NewAgentRequest> = {}): NewAgentRequest {
  return {
    provider: "codex",
    agent: "codex#1",
    task: "ui",
    assignment: "menus",
    command: "codex",
    folder: "/game",
    firstArgs: ["menus"],
    ownWorktree: true,
    status: ready,
    recheck: false,
    startFrom: "from:main",
    offered: true,
    plainly: false,
    ...patch,
  };
}

function steps(answer: boolean | null = true): StartSteps & { asked: string[] } {
  const asked: string[] = [];
  return {
    asked,
    busy: () => undefined,
    askTrust: async (question) => {
      asked.push(question);
      return answer;
    },
    stillAsked: () => true,
  };
}

const trustQuestion = { programs: ["hook"], question: "Run the repository's hooks?", trusted: null };
const prepared = { copied: [], env: { VEXLOR_PORT: "20000" }, setup: ["npm ci"], held: undefined };

describe("starting a new agent", () => {
  it("settles trust, makes and prepares the worktree, then adds and launches the agent there", async () => {
    const host = answering({
      git_trust_check: trustQuestion,
      worktree_create: worktree,
      worktree_prepare: prepared,
      agent_launch: { args: ["--x"], session: "s", resumed: false },
    });
    const store = new WorkspaceStore(initialState("/game"));
    const s = steps(true);
    const outcome = await new NewAgentStart(hostCommands(host.link), store, new SessionClient(host.link)).start(
      request(),
      s,
    );
    expect(s.asked).toEqual(["Run the repository's hooks?"]);
    expect(host.sent("git_trust_set")).toEqual([{ path: "/game", trusted: true }]);
    expect(host.sent("worktree_create")).toEqual([{ repo: "/game", name: "codex#1", from: "main" }]);
    expect(outcome).toMatchObject({ kind: "started", text: "Starting codex on branch vexlor/codex-1" });
    const agent = store.getState().agents[0];
    expect(agent.live).toMatchObject({
      cwd: worktree.path,
      worktree,
      env: prepared.env,
      setup: ["npm ci"],
      firstArgs: ["menus"],
    });
  });

  it("does nothing to the repository when the trust question is closed", async () => {
    const host = answering({ git_trust_check: trustQuestion });
    const store = new WorkspaceStore(initialState("/game"));
    const outcome = await new NewAgentStart(hostCommands(host.link), store, new SessionClient(host.link)).start(
      request(),
      steps(null),
    );
    expect(outcome).toEqual({ kind: "stopped" });
    expect(host.sent("worktree_create")).toEqual([]);
    expect(store.getState().agents).toEqual([]);
  });

  it("reports the host's text when the worktree cannot be made", async () => {
    const host = answering({
      git_trust_check: { programs: [], question: null, trusted: null },
      worktree_create: () => {
        throw "branch exists";
      },
    });
    const store = new WorkspaceStore(initialState("/game"));
    const outcome = await new NewAgentStart(hostCommands(host.link), store, new SessionClient(host.link)).start(
      request(),
      steps(),
    );
    expect(outcome).toEqual({ kind: "failed", error: "Could not create the worktree: branch exists" });
  });

  it("keeps a worktree whose project file failed, and starts there plainly on the second press", async () => {
    const host = answering({
      git_trust_check: { programs: [], question: null, trusted: null },
      worktree_create: worktree,
      worktree_prepare: () => {
        throw "bad .vexlor.json";
      },
    });
    const store = new WorkspaceStore(initialState("/game"));
    const start = new NewAgentStart(hostCommands(host.link), store, new SessionClient(host.link));
    expect(await start.start(request(), steps())).toEqual({ kind: "unprepared", worktree, text: "bad .vexlor.json" });
    const outcome = await start.start(request({ plainly: true }), steps());
    expect(outcome.kind).toBe("started");
    expect(host.sent("worktree_create")).toHaveLength(1);
    expect(store.getState().agents[0].live).not.toHaveProperty("env");
  });

  it("starts in the folder itself without a repository, and reads the start list's values", async () => {
    const host = answering({});
    const store = new WorkspaceStore(initialState("/game"));
    const outcome = await new NewAgentStart(hostCommands(host.link), store, new SessionClient(host.link)).start(
      request({ status: null, firstArgs: [] }),
      steps(),
    );
    expect(outcome).toMatchObject({ kind: "started", text: "Starting codex in a real terminal" });
    expect(host.sent("worktree_create")).toEqual([]);
    expect(startChoice("adopt:/w")).toEqual({ kind: "adopt", path: "/w" });
    expect(startChoice("nonsense")).toBeNull();
  });

  it("sets git up only after the question, carrying the host's refusal", async () => {
    const host = answering({
      git_trust_check: { programs: [], question: null, trusted: null },
      git_init_repo: () => {
        throw "no git";
      },
    });
    expect(await setUpGit(hostCommands(host.link), "/game", steps().askTrust)).toEqual({ ok: false, error: "no git" });
  });
});
