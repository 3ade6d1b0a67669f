import { useRef, useState } from "react";
import { displayName, specializationLabel, type Agent } from "../../state/model";
import { useAgent, useDispatch } from "../../state/store";
import { useShell } from "../../state/shell";
import { Button, DialogFrame, Field, FieldRow } from "../../kit";
import { useWorkflows } from "../../workflows/pageWorkflows";
import type { HostResult } from "../../host/result";
import { SpecializationSelect } from "./SpecializationSelect";
import "./agents.css";

export interface AgentConfigDialogProps {
  agentId: string | null;
  onClose(): void;
}

export function AgentConfigDialog({ agentId, onClose }: AgentConfigDialogProps) {
  const agent = useAgent(agentId ?? "");
  // Keyed by agent so every opening loads the fields afresh and starts without an armed removal.
  return agent ? <ConfigForm key={agent.id} agent={agent} onClose={onClose} /> : null;
}

function ConfigForm({ agent, onClose }: { agent: Agent; onClose(): void }) {
  const workflows = useWorkflows();
  const dispatch = useDispatch();
  const { toast } = useShell();
  // Read from the agent at opening only: later store changes must not overwrite what the user typed.
  const [label, setLabel] = useState(agent.label);
  const [task, setTask] = useState(agent.task);
  const [assignment, setAssignment] = useState(agent.assignment);
  const [removing, setRemoving] = useState(false);
  const [force, setForce] = useState(false);
  const [error, setError] = useState("");
  // The host's refusal of a branch deletion (commits that would be lost, or uncommitted files); a
  // second press confirms exactly that.
  const [branchRefusal, setBranchRefusal] = useState("");
  const removingNow = useRef(false);

  const worktree = agent.live.worktree;
  const running = agent.live.running;
  const name = displayName(agent);

  const save = () => {
    if (assignment.trim() === "") return;
    dispatch({
      type: "updateAgent",
      id: agent.id,
      patch: { label: label.trim() || specializationLabel(task), task, assignment: assignment.trim() },
    });
    toast("Agent updated", "ok");
    onClose();
  };

  const closeSession = () => {
    toast(workflows.closeSession(agent), "warn");
    onClose();
  };

  // Both removals run one at a time and only for a stopped agent; a refusal stays in the dialog.
  const runRemoval = async (remove: () => Promise<HostResult<string>>, refused: (text: string) => void) => {
    if (!worktree || running || removingNow.current) return;
    removingNow.current = true;
    setRemoving(true);
    const result = await remove();
    removingNow.current = false;
    setRemoving(false);
    if (!result.ok) return refused(result.error);
    toast(result.value, "ok");
    onClose();
  };

  const removeWorktree = () =>
    runRemoval(
      () => workflows.closeWithWorktree(agent, force),
      (text) => {
        setError(text);
        setForce(true);
      },
    );

  const removeBranch = () => runRemoval(() => workflows.closeWithBranch(agent, branchRefusal !== ""), setBranchRefusal);

  const footer = (
    <>
      <Button variant="danger" label="Close session" onClick={closeSession} />
      {worktree && (
        <Button
          variant="danger"
          label={force ? "Remove anyway (discard changes)" : "Close and remove worktree"}
          disabled={running || removing}
          title={
            running ? "Stop the session first" : "Deletes the worktree folder. The branch and its commits are kept."
          }
          onClick={() => void removeWorktree()}
        />
      )}
      {worktree && (
        <Button
          variant="danger"
          label={branchRefusal ? "Remove both anyway" : "Remove worktree and branch"}
          disabled={running || removing}
          title={running ? "Stop the session first" : "Deletes the worktree folder and its branch."}
          onClick={() => void removeBranch()}
        />
      )}
      <span className="dialog-foot-space" />
      <Button variant="ghost" label="Cancel" onClick={onClose} />
      <Button variant="primary" label="Save" disabled={assignment.trim() === ""} onClick={save} />
    </>
  );

  return (
    <DialogFrame open title={`Configure ${name}`} onClose={onClose} footer={footer} wide>
      <FieldRow>
        <Field label="Label">
          <input type="text" value={label} onChange={(e) => setLabel(e.target.value)} />
        </Field>
        <Field label="Specialization">
          <SpecializationSelect value={task} onChange={setTask} />
        </Field>
      </FieldRow>
      <Field label="Assignment">
        <textarea rows={2} value={assignment} onChange={(e) => setAssignment(e.target.value)} />
      </Field>
      {worktree && (
        <div className="field-hint config-where">
          Closing keeps the worktree and branch; removing the worktree keeps the branch. Works in{" "}
          <span className="mono">{worktree.path}</span> on branch <span className="mono">{worktree.branch}</span>.
        </div>
      )}
      {error && (
        <div className="field-hint is-error dialog-error" role="alert">
          {error}. Press again to remove it anyway; uncommitted work in it will be lost.
        </div>
      )}
      {branchRefusal && (
        <div className="field-hint is-error dialog-error" role="alert">
          {`${branchRefusal}. Press "Remove both anyway" to delete them; this cannot be undone.`}
        </div>
      )}
    </DialogFrame>
  );
}
