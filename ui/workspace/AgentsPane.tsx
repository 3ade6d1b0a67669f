import type { Agent } from "../core/model";
import type { TerminalTab } from "./terminalTab";

export interface AgentsPaneProps {
  agents: Agent[];
  now: number;
  onTab(tab: TerminalTab): void;
  onNewAgent(onStarted?: () => void): void;
  onConfigure(agentId: string): void;
}

// Placeholder until the view is built.
export function AgentsPane(_props: AgentsPaneProps) {
  return <div className="pane-placeholder">Agents</div>;
}
