// Placeholder until the view is built.
export function ExplorerPane() {
  return <div className="pane-placeholder">Explorer</div>;
}
