// Closing an agent: its session ended and the agent removed, keeping its worktree and branch, or
// with its worktree removed (the branch kept), or with both. A removal the host refuses leaves the
// agent in place and answers the host's text.
import type { HostCommands } from "../host/commands";
import { attempt, type HostResult } from "../host/result";
import { displayName, handle, type Agent } from "../state/model";
import type { Dispatch } from "../state/reducer";
import type { SessionClient } from "../host/sessionClient";
import { forgetAgentSession, stopAgentSession } from "./agentSession";

export type CloseHost = Pick<HostCommands, "removeWorktree" | "repoStatus" | "branchDelete">;

function removeAgent(agent: Agent, dispatch: Dispatch, sessions: SessionClient): void {
  dispatch({ type: "remove", id: agent.id });
  forgetAgentSession(agent, sessions);
}

/** Ends the session and removes the agent; answers what the user is told. */
export function closeSession(agent: Agent, dispatch: Dispatch, sessions: SessionClient): string {
  stopAgentSession(agent, sessions);
  removeAgent(agent, dispatch, sessions);
  const name = displayName(agent);
  return agent.live.worktree ? `${name} closed. Its worktree and branch are kept` : `${name} session closed`;
}

/** Removes the stopped agent's worktree (`force`: with its changes), then the agent. */
export async function closeWithWorktree(
  host: CloseHost,
  agent: Agent,
  dispatch: Dispatch,
  force: boolean,
  sessions: SessionClient,
): Promise<HostResult<string>> {
  const worktree = agent.live.worktree;
  if (!worktree) return { ok: false, error: `${displayName(agent)} has no worktree` };
  const removed = await attempt(host.removeWorktree(worktree.repo, worktree.path, force, handle(agent)));
  if (!removed.ok) return removed;
  removeAgent(agent, dispatch, sessions);
  return { ok: true, value: `Worktree removed. Branch ${worktree.branch} is kept` };
}

/** Removes the stopped agent's worktree and branch, then the agent. `confirmed`: the user has seen
 *  the host's first refusal (commits that would be lost, uncommitted files) and removes anyway. */
export async function closeWithBranch(
  host: CloseHost,
  agent: Agent,
  dispatch: Dispatch,
  confirmed: boolean,
  sessions: SessionClient,
): Promise<HostResult<string>> {
  const worktree = agent.live.worktree;
  if (!worktree) return { ok: false, error: `${displayName(agent)} has no worktree` };
  const deleted = await attempt(async () => {
    const status = await host.repoStatus(worktree.repo);
    if (!status.branch) throw new Error(`${worktree.repo} has no branch checked out to compare with`);
    await host.branchDelete({
      repo: worktree.repo,
      branch: worktree.branch,
      base: status.branch,
      worktree: worktree.path,
      ...(confirmed ? { force: true, confirm: true } : {}),
    });
  });
  if (!deleted.ok) return deleted;
  removeAgent(agent, dispatch, sessions);
  return { ok: true, value: `Worktree and branch ${worktree.branch} removed` };
}
