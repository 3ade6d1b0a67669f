import { useState, useSyncExternalStore } from "react";
import { CircleArrowUp, X } from "lucide-react";
import { Button, IconButton } from "../../kit";
import { barView, dismissedVersion, dismissVersion, subscribeDismissed } from "./updateBar";
import { getUpdateState, installUpdate, subscribeUpdates } from "../../state/updater";
import { useConfirmWorking } from "../../chrome/ConfirmWorking";
import { useHost } from "../../state/hostContext";
import { resumeAfterRestart } from "../../state/hostState";
import { useWorkspaceStore } from "../../state/store";
import "./update.css";
import { logFailure } from "../../host/result";

export function UpdateBar() {
  const host = useHost();
  const state = useSyncExternalStore(subscribeUpdates, getUpdateState);
  const dismissed = useSyncExternalStore(subscribeDismissed, dismissedVersion);
  const [notesOpen, setNotesOpen] = useState(false);
  const store = useWorkspaceStore();
  // The restart ends the agents; the next start resumes them by itself.
  const install = useConfirmWorking(() => {
    void resumeAfterRestart(store, host)
      .catch(logFailure("mark the running agents to resume after the restart"))
      .then(() => installUpdate());
  });
  const view = barView(state, dismissed);
  if (!view) return null;
  const showNotes = notesOpen && view.notes !== "";
  return (
    <div className="update-bar" role="status">
      <div className="update-row">
        <CircleArrowUp className="update-icon" size={15} strokeWidth={2} aria-hidden />
        <span className="update-text">{view.text}</span>
        {view.notes !== "" && (
          <button type="button" className="update-link" onClick={() => setNotesOpen((open) => !open)}>
            {notesOpen ? "hide notes" : "what's new"}
          </button>
        )}
        {view.percent !== null && (
          <span className="update-track" aria-hidden>
            <span className="update-fill" style={{ width: `${view.percent}%` }} />
          </span>
        )}
        {view.offer && (
          <span className="update-actions">
            <Button variant="primary" size="small" label="Update and restart" onClick={install.run} />
            <IconButton label="Later" icon={X} onClick={() => dismissVersion(view.version)} />
          </span>
        )}
      </div>
      {showNotes && <div className="update-notes">{view.notes}</div>}
      {install.dialog}
    </div>
  );
}
