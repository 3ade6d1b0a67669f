export interface AgentConfigDialogProps {
  agentId: string | null;
  onClose(): void;
}

// Placeholder until the view is built.
export function AgentConfigDialog(_props: AgentConfigDialogProps) {
  return <div className="pane-placeholder">Agent settings</div>;
}
