// Every change to the workspace goes through one of these actions. The reducer never changes the
// state it is given, and returns that very state when an action changes nothing, so views that
// compare by reference skip their work.
import { defaultLayout, type Layout, type PaneKind } from "./paneLayout";
import {
  DEFAULT_FILTERS,
  PROVIDERS,
  customProvidersFrom,
  displayName,
  nextInstance,
  specializationLabel,
  type Agent,
  type CliRecord,
  type UsageColumns,
  type EventLevel,
  type Filters,
  type LiveSession,
  type LogKind,
  type LogRecord,
  type WorkspaceState,
} from "./model";

export const LOG_LIMIT = 900;

export type Action =
  | { type: "selectAgent"; id: string }
  | { type: "selectFile"; id: string; line?: number }
  | {
      type: "addAgent";
      id: string;
      provider: string;
      task: string;
      assignment: string;
      live: Pick<LiveSession, "command" | "cwd" | "worktree" | "env" | "setup" | "firstArgs">;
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
  | { type: "liveStatus"; sessionId: string; status: "working" | "waiting" | "idle"; reason: string; summary: string }
  | { type: "liveExited"; sessionId: string; code: number | null; stopped?: boolean; lost?: boolean }
  | { type: "liveAttached"; id: string; sessionId: string; report: AttachedReport | null }
  | { type: "agentLog"; id: string; logs: { kind: LogKind; text: string }[] }
  | { type: "restoreAgents"; agents: Agent[] }
  | { type: "setUsage"; usage: Record<string, UsageColumns> }
  | { type: "setLayout"; layout: Layout }
  | { type: "resetLayout" }
  | { type: "maximize"; id: PaneKind | null };

export type Dispatch = (action: Action) => void;

/** The host's word on a session a page attached to. */
export interface AttachedReport {
  status: "working" | "waiting" | "idle";
  reason: string;
  summary: string;
}

export function initialState(projectDir = "", layout: Layout = defaultLayout()): WorkspaceState {
  return {
    agents: [],
    logs: [],
    events: [],
    providers: PROVIDERS.map((p) => ({ ...p, connected: false })),
    selectedAgentId: "",
    selectedFileId: "",
    selectedFileLine: 0,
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

    case "selectFile": {
      const line = action.line ?? 0;
      if (state.selectedFileId === action.id && state.selectedFileLine === line) return state;
      return { ...state, selectedFileId: action.id, selectedFileLine: line };
    }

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

    case "setFilters":
      return { ...state, filters: { ...state.filters, ...action.patch } };

    case "resetFilters":
      return state.filters === DEFAULT_FILTERS ? state : { ...state, filters: DEFAULT_FILTERS };

    case "setProjectDir":
      return {
        ...state,
        projectDir: action.dir,
        selectedFileId: action.dir === state.projectDir ? state.selectedFileId : "",
        selectedFileLine: action.dir === state.projectDir ? state.selectedFileLine : 0,
      };

    case "setClis": {
      const builtIn = state.providers
        .filter((p) => PROVIDERS.some((b) => b.id === p.id))
        .map((p) => {
          const record = action.clis.find((c) => c.provider === p.id);
          return record && record.installed !== p.connected ? { ...p, connected: record.installed } : p;
        });
      // The user's own agents follow, as Settings lists them; one removed there goes.
      const custom = customProvidersFrom(action.clis).map((p) => ({
        ...p,
        connected: action.clis.some((c) => c.provider === p.id && c.installed),
      }));
      return { ...state, clis: action.clis, providers: [...builtIn, ...custom] };
    }

    case "liveStarted": {
      const index = state.agents.findIndex((a) => a.id === action.id);
      const agent = state.agents[index];
      if (!agent?.live) return state;
      // A new session starts without the last one's end or the host's word on it; setup and the
      // first instruction belong to the first start, so a restart must not repeat them.
      const {
        exitCode: _ended,
        reported: _r,
        reason: _why,
        workingSince: _since,
        setup: _setup,
        firstArgs: _first,
        ...live
      } = agent.live;
      const { restored: _restored, ...rest } = agent;
      const started: Agent = {
        ...rest,
        status: "working",
        lastActiveAt: now,
        live: { ...live, sessionId: action.sessionId, running: true, lastLine: "running" },
      };
      return withNote(replaceAgent(state, index, started), agent.id, now, {
        logs: [{ kind: "ok", text: `${live.command} is running in a real terminal` }],
        event: { level: "info", text: `${displayName(agent)} started ${live.command}`, agentId: agent.id },
      });
    }

    case "liveAttached": {
      // A session the host kept running while no page showed it (a reload, a second tab): the
      // agent takes it up as it is, without a start of its own.
      const index = state.agents.findIndex((a) => a.id === action.id);
      const agent = state.agents[index];
      if (!agent?.live || (agent.live.running && agent.live.sessionId === action.sessionId)) return state;
      const { exitCode: _ended, workingSince: _since, setup: _setup, firstArgs: _first, ...live } = agent.live;
      const { restored: _restored, ...rest } = agent;
      const report = action.report;
      const attached: Agent = {
        ...rest,
        status: report?.status ?? "working",
        live: {
          ...live,
          sessionId: action.sessionId,
          running: true,
          reported: report !== null,
          ...(report ? { reason: report.reason } : {}),
          lastLine: report?.summary || report?.reason || "running",
          ...(report?.status === "working" ? { workingSince: now } : {}),
        },
      };
      return replaceAgent(state, index, attached);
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
      // Once the host reports on a session its summary is the line; the guess from bytes is not.
      if (!agent || !agent.live.running || agent.live.reported || agent.live.lastLine === action.text) return state;
      return replaceAgent(state, index, {
        ...agent,
        lastActiveAt: now,
        live: { ...agent.live, lastLine: action.text },
      });
    }

    case "liveStatus": {
      const index = state.agents.findIndex((a) => a.live?.sessionId === action.sessionId);
      const agent = state.agents[index];
      if (!agent || !agent.live.running) return state;
      const { status, reason } = action;
      const live = agent.live;
      // An empty summary keeps the host's last line rather than blanking the row; the page's own
      // placeholder or guess from bytes is not worth keeping once the host speaks.
      const lastLine = action.summary || reason || (live.reported ? live.lastLine : "");
      if (live.reported && agent.status === status && live.reason === reason && live.lastLine === lastLine)
        return state;
      const { workingSince: _since, ...rest } = live;
      const since =
        status !== "working" ? undefined : agent.status === "working" && live.reported ? live.workingSince : now;
      const next: Agent = {
        ...agent,
        status,
        lastActiveAt: now,
        live: { ...rest, reported: true, reason, lastLine, ...(since !== undefined ? { workingSince: since } : {}) },
      };
      return replaceAgent(state, index, next);
    }

    case "liveExited": {
      const index = state.agents.findIndex((a) => a.live?.sessionId === action.sessionId);
      const agent = state.agents[index];
      // Only a running session can end; a repeated end must not be logged twice.
      if (!agent || !agent.live.running) return state;
      const { workingSince: _was, ...kept } = agent.live;
      if (action.lost) {
        // Its host went away with it (a crash, a restart): listed as from the last run, resumable.
        const lost: Agent = {
          ...agent,
          status: "idle",
          restored: true,
          live: { ...kept, running: false, lastLine: "stopped with the last run" },
        };
        return withNote(replaceAgent(state, index, lost), agent.id, now, {
          logs: [{ kind: "warn", text: `${agent.live.command} ended with its host` }],
          event: { level: "warn", text: `${displayName(agent)} ended with its host`, agentId: agent.id },
        });
      }
      const stopped = action.stopped === true;
      const { code } = action;
      const phrase = endPhrase(code, stopped);
      const calm = stopped || code === 0;
      const { workingSince: _since, ...live } = agent.live;
      const ended: Agent = {
        ...agent,
        status: stopped ? "idle" : code === 0 ? "completed" : "error",
        live: {
          ...live,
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

function sameSplit(figures: UsageColumns, agent: Agent): boolean {
  const a = figures.tokenSplit;
  const b = agent.tokenSplit;
  return a === b || (!!a && !!b && a.input === b.input && a.cached === b.cached && a.output === b.output);
}
