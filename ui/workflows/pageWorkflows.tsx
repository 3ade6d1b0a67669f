// The page's workflows bound to its host, its terminal sessions and its store, as the composition root builds them and hands
// them down; views take them from useWorkflows(). Each workflow's module holds its plain functions.
import { createContext, useContext, type ReactNode } from "react";
import type { HostCommands, MergeMethod } from "../host/commands";
import type { HostResult } from "../host/result";
import type { SessionClient } from "../host/sessionClient";
import type { Agent, Worktree } from "../state/model";
import type { WorkspaceStore } from "../state/workspaceStore";
import { stopAgentSession } from "./agentSession";
import { closeSession, closeWithBranch, closeWithWorktree } from "./closeAgent";
import { launchAgent, resumeAgents } from "./launchAgent";
import {
  commitChanges,
  discardChange,
  mergeBranch,
  openPullRequest,
  pushBranch,
  readReview,
  reviewBase,
  sendToAgent,
  type ActOutcome,
} from "./reviewFlow";
import { NewAgentStart, setUpGit, type TrustAsk } from "./startAgent";

export interface Workflows {
  /** Starts an agent the page lists again: a new session, or its own conversation resumed. */
  launch(agent: Agent, resume: boolean): Promise<void>;
  /** Resumes the agents an update's restart ended. */
  resumeAll(project: string, agents: Agent[]): void;
  /** The starts of one new agent dialog. */
  newAgent(): NewAgentStart;
  setUpGit(folder: string, ask: TrustAsk): ReturnType<typeof setUpGit>;
  /** Ends the agent's session; the agent stays listed. */
  stop(agent: Agent): void;
  closeSession(agent: Agent): string;
  closeWithWorktree(agent: Agent, force: boolean): Promise<HostResult<string>>;
  closeWithBranch(agent: Agent, confirmed: boolean): Promise<HostResult<string>>;
  review: {
    base(repo: string): ReturnType<typeof reviewBase>;
    read(path: string, base: string): ReturnType<typeof readReview>;
    commit(path: string, message: string, files?: string[]): Promise<ActOutcome>;
    discard(path: string, file: { path: string; old_path?: string | null }): Promise<ActOutcome>;
    merge(
      worktree: Worktree,
      branch: string | null | undefined,
      base: string | null,
      method: MergeMethod,
    ): Promise<ActOutcome>;
    push(path: string): Promise<ActOutcome>;
    pullRequest(path: string, base: string, title: string): Promise<ActOutcome>;
    /** Types the message into the agent's terminal; why not, when it cannot. */
    tell(agent: Agent, message: string): string | null;
  };
}

export function pageWorkflows(host: HostCommands, store: WorkspaceStore, sessions: SessionClient): Workflows {
  const { dispatch } = store;
  return {
    launch: (agent, resume) => launchAgent(host, store.getState().projectDir, agent, dispatch, resume, sessions),
    resumeAll: (project, agents) => resumeAgents(host, project, agents, dispatch, sessions),
    newAgent: () => new NewAgentStart(host, store, sessions),
    setUpGit: (folder, ask) => setUpGit(host, folder, ask),
    stop: (agent) => stopAgentSession(agent, sessions),
    closeSession: (agent) => closeSession(agent, dispatch, sessions),
    closeWithWorktree: (agent, force) => closeWithWorktree(host, agent, dispatch, force, sessions),
    closeWithBranch: (agent, confirmed) => closeWithBranch(host, agent, dispatch, confirmed, sessions),
    review: {
      base: (repo) => reviewBase(host, repo),
      read: (path, base) => readReview(host, path, base),
      commit: (path, message, files) => commitChanges(host, path, message, files),
      discard: (path, file) => discardChange(host, path, file),
      merge: (worktree, branch, base, method) => mergeBranch(host, worktree, branch, base, method),
      push: (path) => pushBranch(host, path),
      pullRequest: (path, base, title) => openPullRequest(host, path, base, title),
      tell: (agent, message) => sendToAgent(agent, message, sessions),
    },
  };
}

const WorkflowsContext = createContext<Workflows | null>(null);

export function WorkflowsProvider({ workflows, children }: { workflows: Workflows; children?: ReactNode }) {
  return <WorkflowsContext.Provider value={workflows}>{children}</WorkflowsContext.Provider>;
}

export function useWorkflows(): Workflows {
  const workflows = useContext(WorkflowsContext);
  if (!workflows) throw new Error("useWorkflows outside WorkflowsProvider");
  return workflows;
}
