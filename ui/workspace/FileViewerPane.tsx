// Placeholder until the view is built.
export function FileViewerPane() {
  return <div className="pane-placeholder">Inspector</div>;
}
