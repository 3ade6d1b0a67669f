// The workspace around the agents: the open file, filters, the project folder, the detected agent
// tools and the pane layout.
import { defaultLayout } from "../paneLayout";
import { DEFAULT_FILTERS, PROVIDERS, customProvidersFrom, type WorkspaceState } from "../model";
import type { Action } from "./actions";

export type WorkspaceAction = Exclude<
  Action,
  {
    type:
      | "selectAgent"
      | "addAgent"
      | "updateAgent"
      | "remove"
      | "agentLog"
      | "restoreAgents"
      | "setUsage"
      | "liveStarted"
      | "liveAttached"
      | "liveFailed"
      | "liveLine"
      | "liveStatus"
      | "liveExited";
  }
>;

export function reduceWorkspace(state: WorkspaceState, action: WorkspaceAction): WorkspaceState {
  switch (action.type) {
    case "selectFile": {
      const line = action.line ?? 0;
      if (state.selectedFileId === action.id && state.selectedFileLine === line) return state;
      return { ...state, selectedFileId: action.id, selectedFileLine: line };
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
