import type { Agent } from "../core/model";
import type { TerminalTab } from "./terminalTab";

export interface TerminalPaneProps {
  agents: Agent[];
  now: number;
  tab: TerminalTab;
  onTab(tab: TerminalTab): void;
}

// Placeholder until the view is built.
export function TerminalPane(_props: TerminalPaneProps) {
  return <div className="pane-placeholder">Terminal</div>;
}
