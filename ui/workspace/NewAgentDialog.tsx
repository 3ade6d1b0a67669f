export interface NewAgentDialogProps {
  open: boolean;
  onClose(): void;
  onStarted?(): void;
}

// Placeholder until the view is built.
export function NewAgentDialog(_props: NewAgentDialogProps) {
  return <div className="pane-placeholder">New agent</div>;
}
