// Every change to the workspace goes through one of these actions. The reducer never changes the
// state it is given, and returns that very state when an action changes nothing, so views that
// compare by reference skip their work. Each area of the state has its own reducer (reducers/).
import { defaultLayout, type Layout } from "./paneLayout";
import { DEFAULT_FILTERS, PROVIDERS, type WorkspaceState } from "./model";
import type { Action } from "./reducers/actions";
import { AGENT_ACTIONS, reduceAgents, type AgentAction } from "./reducers/agents";
import { SESSION_ACTIONS, reduceSessions, type SessionAction } from "./reducers/sessions";
import { reduceWorkspace, type WorkspaceAction } from "./reducers/workspace";

export type { Action, AttachedReport, Dispatch } from "./reducers/actions";
export { LOG_LIMIT } from "./reducers/notes";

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

const agentTypes: ReadonlySet<string> = new Set(AGENT_ACTIONS);
const sessionTypes: ReadonlySet<string> = new Set(SESSION_ACTIONS);

export function reduce(state: WorkspaceState, action: Action, now: number = Date.now()): WorkspaceState {
  if (sessionTypes.has(action.type)) return reduceSessions(state, action as SessionAction, now);
  if (agentTypes.has(action.type)) return reduceAgents(state, action as AgentAction, now);
  return reduceWorkspace(state, action as WorkspaceAction);
}
