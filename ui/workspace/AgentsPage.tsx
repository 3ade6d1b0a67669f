// Placeholder until the view is built.
export function AgentsPage() {
  return <div className="pane-placeholder">Agents</div>;
}
