// The workspace's one state container, outside React so that views can subscribe to the slice
// they show (a status-line update of one agent re-renders that agent's row alone).
import { loadLayout, saveLayout } from "./paneLayout";
import { initialState, reduce, type Action } from "./reducer";
import { rememberProject, savedProjectDir } from "./projects";
import { followSessions } from "./statusLines";
import { customProvidersFrom, setCustomProviders, type CliRecord, type WorkspaceState } from "./model";
import type { SessionClient } from "../host/sessionClient";
import type { Unlisten } from "../host/bridge";
import { followHostState, type HostStateDeps, type ResumeAgents } from "./hostState";

export class WorkspaceStore {
  private state: WorkspaceState;
  private listeners = new Set<() => void>();

  constructor(state: WorkspaceState = initialState(savedProjectDir(), loadLayout())) {
    this.state = state;
  }

  getState = (): WorkspaceState => this.state;

  dispatch = (action: Action): void => {
    // Remembered here rather than in the reducer, which stays free of side effects.
    if (action.type === "setProjectDir") rememberProject(action.dir);
    if (action.type === "setClis") setCustomProviders(customProvidersFrom(action.clis));
    const next = reduce(this.state, action);
    if (next === this.state) return;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  };

  subscribe = (listener: () => void): Unlisten => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
}

export interface StartDeps {
  sessions: Pick<SessionClient, "killAll" | "onActivity" | "onExit" | "onStatus" | "extractLastLine" | "wasStopped">;
  detectClis: () => Promise<CliRecord[]>;
  /** The host's copy of projects, layout and agents; without it the page keeps them alone. */
  hostState?: HostStateDeps;
  /** Resumes agents an update's restart ended. */
  resumeAgents?: ResumeAgents;
}

/** The once-per-page start: end sessions left from an earlier load, detect the agent tools, follow
 *  session activity and ends, and save the layout whenever it changes. Returns the teardown. */
export function startWorkspace(store: WorkspaceStore, deps: StartDeps): Unlisten {
  let live = true;
  deps.sessions.killAll();
  deps
    .detectClis()
    .then((clis) => {
      if (live && Array.isArray(clis)) store.dispatch({ type: "setClis", clis });
    })
    .catch(() => undefined);
  const stopFollowing = followSessions(deps.sessions, store.dispatch);

  let saved = store.getState().layout;
  saveLayout(saved);
  const stopSaving = store.subscribe(() => {
    const { layout } = store.getState();
    if (layout === saved) return;
    saved = layout;
    saveLayout(layout);
  });

  const stopHostState = deps.hostState ? followHostState(store, deps.hostState, deps.resumeAgents) : () => undefined;

  return () => {
    live = false;
    stopFollowing();
    stopSaving();
    stopHostState();
  };
}
