import { useState } from "react";
import { Button, DialogFrame } from "../kit";
import { useWorkspaceStore } from "../state/store";

/** Running agent programs: closing or restarting ends them mid-conversation. */
export function workingCount(agents: readonly { live: { running: boolean } }[]): number {
  return agents.filter((a) => a.live.running).length;
}

/** Runs `action` at once when no agent is working; otherwise asks first. Returns the guarded
 *  action (true when it asks) and the dialog to render. */
export function useConfirmWorking(action: () => void) {
  const store = useWorkspaceStore();
  const [asking, setAsking] = useState(0);
  const run = (): boolean => {
    const n = workingCount(store.getState().agents);
    if (n === 0) action();
    else setAsking(n);
    return n > 0;
  };
  const dialog = (
    <DialogFrame
      open={asking > 0}
      onClose={() => setAsking(0)}
      title={`${asking} ${asking === 1 ? "agent is" : "agents are"} working. Close anyway?`}
      footer={
        <>
          <Button size="small" label="Cancel" onClick={() => setAsking(0)} />
          <Button
            variant="primary"
            size="small"
            label="Close"
            onClick={() => {
              setAsking(0);
              action();
            }}
          />
        </>
      }
    />
  );
  return { run, dialog };
}
