// The page's long-lived helpers over the host, as the composition root builds them and hands them
// down (ui/app/composition.tsx): the terminal sessions, Studio sync and the project checks. Views
// and hooks take them from here, so a test hands in its own.
import { createContext, useContext, useSyncExternalStore, type ReactNode } from "react";
import type { SessionClient } from "../host/sessionClient";
import type { CheckRun, ProjectChecks } from "./checks";
import type { StudioSync, StudioView } from "./studio";

export interface PageTools {
  sessions: SessionClient;
  studio: StudioSync;
  checks: ProjectChecks;
}

const ToolsContext = createContext<PageTools | null>(null);

export function ToolsProvider({ tools, children }: { tools: PageTools; children?: ReactNode }) {
  return <ToolsContext.Provider value={tools}>{children}</ToolsContext.Provider>;
}

export function usePageTools(): PageTools {
  const tools = useContext(ToolsContext);
  if (!tools) throw new Error("usePageTools outside ToolsProvider");
  return tools;
}

/** The given session client (a test's), else the page's. */
export function useSessions(given?: SessionClient): SessionClient {
  const tools = useContext(ToolsContext);
  const client = given ?? tools?.sessions;
  if (!client) throw new Error("useSessions outside ToolsProvider");
  return client;
}

/** Part of Studio sync's state; the view draws again when it changes. */
export function useStudio<T>(select: (view: StudioView) => T): T {
  const { studio } = usePageTools();
  return useSyncExternalStore(studio.subscribe, () => select(studio.get()));
}

/** Part of the check runs; the view draws again when it changes. */
export function useChecks<T>(select: (runs: Readonly<Record<string, CheckRun>>) => T): T {
  const { checks } = usePageTools();
  return useSyncExternalStore(checks.subscribe, () => select(checks.get()));
}
