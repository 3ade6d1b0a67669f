// Placeholder until the view is built.
export function SettingsPage() {
  return <div className="pane-placeholder">Settings</div>;
}
