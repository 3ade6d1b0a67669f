// Every change to the workspace goes through one of these actions. The reducer never changes the
// state it is given, and returns that very state when an action changes nothing, so views that
// compare by reference skip their work.
import { defaultLayout, type Layout, type PaneKind } from "./paneLayout";
import {
  DEFAULT_FILTERS,
  PROVIDERS,
  displayName,
  nextInstance,
  specializationLabel,
  type Agent,
  type CliRecord,
  type EventLevel,
  type Filters,
  type LiveSession,
  type LogKind,
  type LogRecord,
  type Worktree,
  type WorkspaceState,
} from "./model";

export const LOG_LIMIT = 900;

export type Action =
  | { type: "selectAgent"; id: string }
  | { type: "selectFile"; id: string }
  | {
      type: "addAgent";
      id: string;
      provider: string;
      task: string;
      assignment: string;
      live: { command: string; cwd: string; worktree?: Worktree };
      label?: string;
    }
  | { type: "updateAgent"; id: string; patch: Partial<Pick<Agent, "label" | "task" | "assignment">> }
  | { type: "remove"; id: string }
  | { type: "setFilters"; patch: Partial<Filters> }
  | { type: "resetFilters" }
  | { type: "setProjectDir"; dir: string }
  | { type: "setClis"; clis: CliRecord[] }
  | { type: "liveStarted"; id: string; sessionId: string }
  | { type: "liveFailed"; id: string; error: string }
  | { type: "liveLine"; sessionId: string; text: string }
  | { type: "liveExited"; sessionId: string; code: number | null; stopped?: boolean }
  | { type: "setLayout"; layout: Layout }
  | { type: "resetLayout" }
  | { type: "maximize"; id: PaneKind | null };

export type Dispatch = (action: Action) => void;

export function initialState(projectDir = "", layout: Layout = defaultLayout()): WorkspaceState {
  return {
    agents: [],
    logs: [],
    events: [],
    providers: PROVIDERS.map((p) => ({ ...p, connected: false })),
    selectedAgentId: "",
    selectedFileId: "",
    filters: DEFAULT_FILTERS,
    layout,
    maximized: null,
    projectDir,
    clis: null,
  };
}

// Log and event ids share one counter so they are unique across both lists.
let recordCounter = 0;
function nextRecordId(): number {
  return ++recordCounter;
}

interface Note {
  logs?: { kind: LogKind; text: string }[];
  event?: { level: EventLevel; text: string; agentId?: string };
}

/** Appends log records (keeping the newest LOG_LIMIT) and an event, stamped with `now`. */
function withNote(state: WorkspaceState, agentId: string, now: number, note: Note): WorkspaceState {
  let { logs, events } = state;
  if (note.logs?.length) {
    const added: LogRecord[] = note.logs.map((l) => ({ id: nextRecordId(), agentId, ts: now, ...l }));
    logs = [...logs, ...added];
    if (logs.length > LOG_LIMIT) logs = logs.slice(logs.length - LOG_LIMIT);
  }
  if (note.event) {
    const { level, text, agentId: about } = note.event;
    events = [
      ...events,
      { id: nextRecordId(), ts: now, level, text, ...(about !== undefined ? { agentId: about } : {}) },
    ];
  }
  return { ...state, logs, events };
}

function replaceAgent(state: WorkspaceState, index: number, agent: Agent): WorkspaceState {
  const agents = state.agents.slice();
  agents[index] = agent;
  return { ...state, agents };
}

function endPhrase(code: number | null, stopped: boolean): string {
  if (stopped) return "stopped by you";
  return code === null ? "exited" : `exited with code ${code}`;
}

export function reduce(state: WorkspaceState, action: Action, now: number = Date.now()): WorkspaceState {
  switch (action.type) {
    case "selectAgent":
      return state.selectedAgentId === action.id ? state : { ...state, selectedAgentId: action.id };

    case "selectFile":
      return state.selectedFileId === action.id ? state : { ...state, selectedFileId: action.id };

    case "addAgent": {
      const live: LiveSession = {
        command: action.live.command,
        cwd: action.live.cwd,
        ...(action.live.worktree ? { worktree: action.live.worktree } : {}),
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
        tokens: 0,
        contextPct: 2,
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

    case "setFilters":
      return { ...state, filters: { ...state.filters, ...action.patch } };

    case "resetFilters":
      return state.filters === DEFAULT_FILTERS ? state : { ...state, filters: DEFAULT_FILTERS };

    case "setProjectDir":
      return {
        ...state,
        projectDir: action.dir,
        selectedFileId: action.dir === state.projectDir ? state.selectedFileId : "",
      };

    case "setClis": {
      const providers = state.providers.map((p) => {
        const record = action.clis.find((c) => c.provider === p.id);
        return record && record.installed !== p.connected ? { ...p, connected: record.installed } : p;
      });
      return { ...state, clis: action.clis, providers };
    }

    case "liveStarted": {
      const index = state.agents.findIndex((a) => a.id === action.id);
      const agent = state.agents[index];
      if (!agent?.live) return state;
      const { exitCode: _ended, ...live } = agent.live;
      const started: Agent = {
        ...agent,
        status: "working",
        lastActiveAt: now,
        live: { ...live, sessionId: action.sessionId, running: true, lastLine: "running" },
      };
      return withNote(replaceAgent(state, index, started), agent.id, now, {
        logs: [{ kind: "ok", text: `${live.command} is running in a real terminal` }],
        event: { level: "info", text: `${displayName(agent)} started ${live.command}`, agentId: agent.id },
      });
    }

    case "liveFailed": {
      const index = state.agents.findIndex((a) => a.id === action.id);
      const agent = state.agents[index];
      if (!agent?.live) return state;
      const failed: Agent = {
        ...agent,
        status: "error",
        live: { ...agent.live, running: false, lastLine: action.error },
      };
      return withNote(replaceAgent(state, index, failed), agent.id, now, {
        logs: [{ kind: "err", text: action.error }],
        event: { level: "error", text: `${displayName(agent)} could not start: ${action.error}`, agentId: agent.id },
      });
    }

    case "liveLine": {
      const index = state.agents.findIndex((a) => a.live?.sessionId === action.sessionId);
      const agent = state.agents[index];
      if (!agent || !agent.live.running || agent.live.lastLine === action.text) return state;
      return replaceAgent(state, index, {
        ...agent,
        lastActiveAt: now,
        live: { ...agent.live, lastLine: action.text },
      });
    }

    case "liveExited": {
      const index = state.agents.findIndex((a) => a.live?.sessionId === action.sessionId);
      const agent = state.agents[index];
      // Only a running session can end; a repeated end must not be logged twice.
      if (!agent || !agent.live.running) return state;
      const stopped = action.stopped === true;
      const { code } = action;
      const phrase = endPhrase(code, stopped);
      const calm = stopped || code === 0;
      const ended: Agent = {
        ...agent,
        status: stopped ? "idle" : code === 0 ? "completed" : "error",
        live: {
          ...agent.live,
          running: false,
          exitCode: code,
          lastLine: stopped ? "stopped by you" : agent.live.lastLine,
        },
      };
      return withNote(replaceAgent(state, index, ended), agent.id, now, {
        logs: [{ kind: calm ? "sys" : "warn", text: `${agent.live.command} ${phrase}` }],
        event: { level: calm ? "info" : "warn", text: `${displayName(agent)} session ${phrase}`, agentId: agent.id },
      });
    }

    case "setLayout":
      return state.layout === action.layout && state.maximized === null
        ? state
        : { ...state, layout: action.layout, maximized: null };

    case "resetLayout":
      return { ...state, layout: defaultLayout(), maximized: null };

    case "maximize":
      return state.maximized === action.id ? state : { ...state, maximized: action.id };
  }
}
