import { describe, expect, it } from "vitest";
import { hostCommands } from "../host/commands";
import type { Agent } from "../state/model";
import { testHost } from "../testing/testHost";
import { commitChanges, mergeBranch, needsCommitFirst, reviewBase, sendToAgent, toldNotice } from "./reviewFlow";

const worktree = { repo: "/game", path: "/game/.vexlor/worktrees/codex-1", branch: "vexlor/codex-1", base: "main" };

function answering(answers: Record<string, unknown>) {
  const host = testHost();
  host.link.invoke = (cmd, args) => {
    host.calls.push({ cmd, args });
    const answer = answers[cmd];
    return answer instanceof Error ? Promise.reject(answer.message) : Promise.resolve(answer ?? null);
  };
  return host;
}

const agent = (running: boolean): Agent =>
  ({
    id: "a",
    provider: "codex",
    instance: 1,
    live: { command: "codex", cwd: worktree.path, worktree, sessionId: running ? "s1" : "", running, lastLine: "" },
  }) as Agent;

describe("reviewing and merging", () => {
  it("reviews against the branch the main checkout has out, or says why not", async () => {
    const host = answering({ git_repo_status: { branch: "main" } });
    expect(await reviewBase(hostCommands(host.link), "/game")).toEqual({ ok: true, value: "main" });
    const detached = answering({ git_repo_status: { branch: null } });
    expect(await reviewBase(hostCommands(detached.link), "/game")).toEqual({
      ok: false,
      error: "/game has no branch checked out to merge into",
    });
    const refused = answering({ git_repo_status: new Error("not a repository") });
    expect(await reviewBase(hostCommands(refused.link), "/game")).toEqual({ ok: false, error: "not a repository" });
  });

  it("commits and merges, carrying the host's words and the files in conflict", async () => {
    const host = answering({
      git_commit: { commit: "abcdef1234", text: "" },
      git_merge: { merged: false, conflicts: ["a.lua"], text: "conflict in a.lua" },
    });
    const commands = hostCommands(host.link);
    expect(await commitChanges(commands, worktree.path, "menus", ["a.lua"])).toEqual({
      notice: { tone: "ok", text: "Committed abcdef1" },
    });
    expect(host.sent("git_commit")).toEqual([{ path: worktree.path, message: "menus", files: ["a.lua"] }]);
    expect(await mergeBranch(commands, worktree, "vexlor/codex-1", "main", "squash")).toEqual({
      notice: { tone: "err", text: "conflict in a.lua" },
      conflicts: ["a.lua"],
    });
    expect(await mergeBranch(commands, worktree, null, "main", "merge")).toEqual({
      notice: { tone: "err", text: "the agent's worktree has no branch to merge" },
    });
  });

  it("offers a commit first only for the uncommitted-changes refusal with something to commit", () => {
    const refusal = { tone: "err" as const, text: "the agent's worktree has uncommitted changes: a.lua" };
    expect(needsCommitFirst(refusal, 1)).toBe(true);
    expect(needsCommitFirst(refusal, 0)).toBe(false);
    expect(needsCommitFirst({ tone: "err", text: "other" }, 1)).toBe(false);
  });

  it("types into a running agent only, as one paste when the program asked for bracketed paste", () => {
    const written: [string, string][] = [];
    const client = { buffer: () => "\x1b[?2004h", write: (id: string, data: string) => void written.push([id, data]) };
    expect(sendToAgent(agent(false), "fix it", client)).toBe("codex#1 is not running: start its session first");
    expect(sendToAgent(agent(true), "fix it", client)).toBeNull();
    expect(written).toEqual([["s1", "\x1b[200~fix it\x1b[201~\r"]]);
    expect(toldNotice(agent(true), null)).toEqual({ tone: "ok", text: "Sent to codex#1" });
  });
});
