// What the user is looking at, for the parts that must know outside the views: alerts are not
// raised for the agent whose terminal is in front of the user, and a notification or shortcut
// that opens an agent's terminal must reach the workspace's tab from anywhere.
import { useSyncExternalStore } from "react";
import type { Unlisten } from "../host/bridge";
import { parseRoute, routeHash } from "./routes";
import type { Dispatch } from "./reducer";
import type { TerminalTab } from "./terminalTab";

let tab: TerminalTab = "all";
const listeners = new Set<() => void>();

export function terminalTab(): TerminalTab {
  return tab;
}

export function setTerminalTab(next: TerminalTab): void {
  if (next === tab) return;
  tab = next;
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): Unlisten {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** The workspace's terminal tab, kept across pages so an agent opened from elsewhere stays open. */
export function useTerminalTab(): [TerminalTab, (tab: TerminalTab) => void] {
  return [useSyncExternalStore(subscribe, terminalTab), setTerminalTab];
}

/** Whether the page is in front of the user: shown, and its window has the keyboard. */
function pageInFront(): boolean {
  if (typeof document === "undefined") return false;
  return document.visibilityState === "visible" && document.hasFocus();
}

/** The agent whose terminal the user looks at, or null. */
export function viewedAgent(selectedAgentId: string, hash: string = location.hash): string | null {
  if (!selectedAgentId || parseRoute(hash) !== "workspace" || (tab !== "agent" && tab !== "split") || !pageInFront())
    return null;
  return selectedAgentId;
}

/** Shows an agent's own terminal: the workspace, the agent selected, its tab open. */
export function openAgentTerminal(dispatch: Dispatch, agentId: string): void {
  dispatch({ type: "selectAgent", id: agentId });
  setTerminalTab("agent");
  if (parseRoute(location.hash) !== "workspace") location.hash = routeHash("workspace");
}
