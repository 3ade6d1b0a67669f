// The workspace store in React: one provider per page, and hooks that subscribe a view to just
// the slice it shows.
import {
  createContext,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from "react";
import { filterAgents, type Agent, type WorkspaceState } from "./model";
import type { Dispatch } from "./reducer";
import { startWorkspace, WorkspaceStore, type StartDeps } from "./workspaceStore";

const StoreContext = createContext<WorkspaceStore | null>(null);

export interface StoreProviderProps {
  children?: ReactNode;
  /** A prepared store (tests); the page's own is made from storage. */
  store?: WorkspaceStore;
  /** Session client, detection and the host's copy to start with (the composition root's). */
  deps: StartDeps;
}

export function StoreProvider({ children, store: given, deps }: StoreProviderProps) {
  const [store] = useState(() => given ?? new WorkspaceStore());
  const start = useRef(deps);
  useEffect(() => startWorkspace(store, start.current), [store]);
  return <StoreContext.Provider value={store}>{children}</StoreContext.Provider>;
}

export function useWorkspaceStore(): WorkspaceStore {
  const store = useContext(StoreContext);
  if (!store) throw new Error("useStore outside StoreProvider");
  return store;
}

/** The whole state and dispatch; re-renders on every change. Prefer useSelector in lists. */
export function useStore(): [WorkspaceState, Dispatch] {
  const store = useWorkspaceStore();
  const state = useSyncExternalStore(store.subscribe, store.getState);
  return useMemo(() => [state, store.dispatch], [state, store]);
}

export function useDispatch(): Dispatch {
  return useWorkspaceStore().dispatch;
}

/** A slice of the state; the view re-renders only when `equal` says the slice changed. */
export function useSelector<T>(select: (state: WorkspaceState) => T, equal: (a: T, b: T) => boolean = Object.is): T {
  const store = useWorkspaceStore();
  const cache = useRef<{ state: WorkspaceState; select: (state: WorkspaceState) => T; value: T } | null>(null);
  const snapshot = () => {
    const state = store.getState();
    const last = cache.current;
    if (last && last.state === state && last.select === select) return last.value;
    const fresh = select(state);
    const value = last && equal(last.value, fresh) ? last.value : fresh;
    cache.current = { state, select, value };
    return value;
  };
  return useSyncExternalStore(store.subscribe, snapshot);
}

export function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && a.every((item, i) => Object.is(item, b[i]));
}

/** One agent's record; the reducer replaces only the records it changes. */
export function useAgent(id: string): Agent | undefined {
  return useSelector((s) => s.agents.find((a) => a.id === id));
}

/** Ids of the agents that pass the filters, in store order; unchanged by status-line updates. */
export function useVisibleAgentIds(): string[] {
  return useSelector((s) => filterAgents(s.agents, s.filters).map((a) => a.id), sameItems);
}
