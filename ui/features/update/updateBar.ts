// What the update bar shows for a state, and the version dismissed with "Later" (per page load).
import { downloadPercent, formatMegabytes, type UpdateState } from "../../state/updater";

export interface BarView {
  version: string;
  text: string;
  percent: number | null;
  /** Release notes, offered only while the update is available; empty when there are none. */
  notes: string;
  /** Whether "Update and restart" and "Later" are shown. */
  offer: boolean;
}

export function barView(state: UpdateState, dismissed: string | null): BarView | null {
  switch (state.kind) {
    case "available": {
      const version = state.update.version;
      if (version === dismissed) return null;
      const notes = typeof state.update.body === "string" ? state.update.body : "";
      return { version, text: `Vexlor ${version} is available.`, percent: null, notes, offer: true };
    }
    case "downloading": {
      const version = state.update.version;
      const percent = downloadPercent(state);
      const detail = percent === null ? "" : ` (${percent}%, ${formatMegabytes(state.received)})`;
      return { version, text: `Downloading Vexlor ${version}${detail}...`, percent, notes: "", offer: false };
    }
    case "installing": {
      const version = state.update.version;
      return {
        version,
        text: `Installing Vexlor ${version}. It restarts on its own.`,
        percent: null,
        notes: "",
        offer: false,
      };
    }
    default:
      return null;
  }
}

let dismissed: string | null = null;
const dismissListeners = new Set<() => void>();

export function dismissedVersion(): string | null {
  return dismissed;
}

export function dismissVersion(version: string): void {
  dismissed = version;
  for (const listener of [...dismissListeners]) listener();
}

export function subscribeDismissed(listener: () => void): () => void {
  dismissListeners.add(listener);
  return () => void dismissListeners.delete(listener);
}
