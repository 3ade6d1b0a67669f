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
import { logFailure } from "../host/result";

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
  sessions: Pick<
    SessionClient,
    "attach" | "onActivity" | "onExit" | "onStatus" | "extractLastLine" | "wasStopped" | "wasLost"
  >;
  detectClis: () => Promise<CliRecord[]>;
  /** The host's copy of projects, layout and agents; without it the page keeps them alone. */
  hostState?: HostStateDeps;
  /** Resumes agents an update's restart ended. */
  resumeAgents?: ResumeAgents;
  /** Told each time the page's link to the host comes back after it was lost. */
  onReconnect?: (callback: () => void) => Unlisten;
}

/** Takes up the sessions the host runs for the store's agents, as they are. Sessions belong to the
 *  host: a page that starts (a reload, a second tab) shows them and ends none. */
export async function attachSessions(store: WorkspaceStore, sessions: Pick<SessionClient, "attach">): Promise<void> {
  const list = await sessions.attach();
  for (const session of list) {
    if (!session.agent || !store.getState().agents.some((a) => a.id === session.agent)) continue;
    store.dispatch({ type: "liveAttached", id: session.agent, sessionId: session.id, report: session.report });
  }
}

/** The once-per-page start: take up the host's sessions, detect the agent tools, follow session
 *  activity and ends, and save the layout whenever it changes. Returns the teardown. */
export function startWorkspace(store: WorkspaceStore, deps: StartDeps): Unlisten {
  let live = true;
  const attach = () => {
    if (!live) return;
    attachSessions(store, deps.sessions).catch((error) =>
      console.error("could not take up the host's sessions:", error),
    );
  };
  deps
    .detectClis()
    .then((clis) => {
      if (live && Array.isArray(clis)) store.dispatch({ type: "setClis", clis });
    })
    .catch(logFailure("look for the agent tools"));
  const stopFollowing = followSessions(deps.sessions, store.dispatch);

  let saved = store.getState().layout;
  saveLayout(saved);
  const stopSaving = store.subscribe(() => {
    const { layout } = store.getState();
    if (layout === saved) return;
    saved = layout;
    saveLayout(layout);
  });

  // With the host's copy, once the agents it lists are in the store; they are what sessions attach to.
  const stopHostState = deps.hostState
    ? followHostState(store, deps.hostState, deps.resumeAgents, attach)
    : (attach(), () => undefined);
  const stopReconnect = deps.onReconnect?.(attach) ?? (() => undefined);

  return () => {
    live = false;
    stopFollowing();
    stopSaving();
    stopHostState();
    stopReconnect();
  };
}
