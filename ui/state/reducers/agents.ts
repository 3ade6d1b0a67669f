// The agent list: adding, configuring, removing and restoring agents, their log and usage.
import {
  displayName,
  nextInstance,
  specializationLabel,
  type Agent,
  type LiveSession,
  type UsageColumns,
  type WorkspaceState,
} from "../model";
import type { Action } from "./actions";
import { replaceAgent, withNote } from "./notes";

export const AGENT_ACTIONS = [
  "selectAgent",
  "addAgent",
  "updateAgent",
  "remove",
  "agentLog",
  "restoreAgents",
  "setUsage",
] as const;
export type AgentAction = Extract<Action, { type: (typeof AGENT_ACTIONS)[number] }>;

export function reduceAgents(state: WorkspaceState, action: AgentAction, now: number): WorkspaceState {
  switch (action.type) {
    case "selectAgent":
      return state.selectedAgentId === action.id ? state : { ...state, selectedAgentId: action.id };

    case "addAgent": {
      const live: LiveSession = {
        command: action.live.command,
        cwd: action.live.cwd,
        ...(action.live.worktree ? { worktree: action.live.worktree } : {}),
        ...(action.live.env ? { env: action.live.env } : {}),
        ...(action.live.setup?.length ? { setup: action.live.setup } : {}),
        ...(action.live.firstArgs?.length ? { firstArgs: action.live.firstArgs } : {}),
        sessionId: "",
        running: false,
        lastLine: "starting",
      };
      const agent: Agent = {
        id: action.id,
        provider: action.provider,
        instance: nextInstance(state.agents, action.provider),
        label: action.label || specializationLabel(action.task),
        task: action.task,
        assignment: action.assignment,
        status: "waiting",
        tokens: null,
        contextPct: null,
        lastActiveAt: now,
        live,
      };
      const branch = live.worktree ? ` on branch ${live.worktree.branch}` : "";
      return withNote({ ...state, agents: [...state.agents, agent], selectedAgentId: agent.id }, agent.id, now, {
        logs: [
          { kind: "sys", text: `Starting ${live.command} in ${live.cwd}${branch}` },
          { kind: "think", text: `Assignment: ${agent.assignment}` },
        ],
        event: {
          level: "info",
          text: `${displayName(agent)} added for ${specializationLabel(agent.task)}`,
          agentId: agent.id,
        },
      });
    }

    case "updateAgent": {
      const index = state.agents.findIndex((a) => a.id === action.id);
      if (index < 0) return state;
      const next = replaceAgent(state, index, { ...state.agents[index], ...action.patch });
      return withNote(next, action.id, now, { logs: [{ kind: "sys", text: "Configuration updated" }] });
    }

    case "remove": {
      const agent = state.agents.find((a) => a.id === action.id);
      if (!agent) return state;
      const agents = state.agents.filter((a) => a !== agent);
      const selectedAgentId = state.selectedAgentId === agent.id ? (agents[0]?.id ?? "") : state.selectedAgentId;
      return withNote({ ...state, agents, selectedAgentId }, agent.id, now, {
        event: { level: "warn", text: `${displayName(agent)} session closed` },
      });
    }

    case "agentLog":
      return state.agents.some((a) => a.id === action.id)
        ? withNote(state, action.id, now, { logs: action.logs })
        : state;

    case "restoreAgents": {
      // Agents already here (started in this page) win over their remembered records.
      const known = new Set(state.agents.map((a) => a.id));
      const added = action.agents.filter((a) => !known.has(a.id));
      if (added.length === 0) return state;
      return withNote({ ...state, agents: [...state.agents, ...added] }, "", now, {
        event: {
          level: "info",
          text: `${added.length} ${added.length === 1 ? "agent" : "agents"} from the last run, stopped`,
        },
      });
    }

    case "setUsage": {
      let changed = false;
      const agents = state.agents.map((a) => {
        const figures = action.usage[a.id];
        if (!figures || (figures.tokens === a.tokens && figures.contextPct === a.contextPct && sameSplit(figures, a)))
          return a;
        changed = true;
        return { ...a, tokens: figures.tokens, contextPct: figures.contextPct, tokenSplit: figures.tokenSplit };
      });
      return changed ? { ...state, agents } : state;
    }
  }
}

function sameSplit(figures: UsageColumns, agent: Agent): boolean {
  const a = figures.tokenSplit;
  const b = agent.tokenSplit;
  return a === b || (!!a && !!b && a.input === b.input && a.cached === b.cached && a.output === b.output);
}
