// The workspace's one state container, outside React so that views can subscribe to the slice
// they show (a status-line update of one agent re-renders that agent's row alone).
import { loadLayout, saveLayout } from "./paneLayout";
import { initialState, reduce, type Action } from "./reducer";
import { rememberProject, savedProjectDir } from "./projects";
import { followSessions } from "./statusLines";
import type { CliRecord, WorkspaceState } from "./model";
import type { SessionClient } from "../host/sessionClient";
import type { Unlisten } from "../host/bridge";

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
  sessions: Pick<SessionClient, "killAll" | "onActivity" | "onExit" | "extractLastLine" | "wasStopped">;
  detectClis: () => Promise<CliRecord[]>;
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

  return () => {
    live = false;
    stopFollowing();
    stopSaving();
  };
}
