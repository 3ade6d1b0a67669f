import type { UpdateState } from "../../state/updater";

export function updateStatusText(state: UpdateState): string {
  switch (state.kind) {
    case "checking":
      return "Checking...";
    case "none":
      return "You have the latest version.";
    case "available":
      return `Version ${state.update.version} is available.`;
    case "downloading":
      return "Downloading the update...";
    case "installing":
      return "Installing. Vexlor restarts on its own.";
    case "error":
      return `Couldn't check for updates: ${state.message}`;
    case "idle":
      return "Vexlor checks for updates when it starts and every few hours.";
  }
}

/** "Check for updates" waits while a check or an install runs. */
export function checkDisabled(state: UpdateState): boolean {
  return state.kind === "checking" || state.kind === "downloading" || state.kind === "installing";
}
