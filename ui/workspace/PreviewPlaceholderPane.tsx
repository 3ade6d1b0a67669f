// Placeholder until the view is built.
export function PreviewPlaceholderPane() {
  return <div className="pane-placeholder">Game preview</div>;
}
