import { Button, DialogFrame } from "../../kit";
import { useNewAgent } from "./useNewAgent";
import {
  AssignmentFields,
  FolderField,
  ProviderPicker,
  SkillsHint,
  TrustQuestion,
  UnpreparedNote,
  WorktreeField,
} from "./NewAgentFields";
import "./agents.css";

export { STATUS_DEBOUNCE_MS } from "./useFolderCheck";

export interface NewAgentDialogProps {
  open: boolean;
  onClose(): void;
  onStarted?(): void;
}

export function NewAgentDialog(props: NewAgentDialogProps) {
  const { open, onClose } = props;
  const d = useNewAgent(props);
  const footer = (
    <>
      <span className="dialog-note">Runs the CLI with your own account. Nothing is sent until you type.</span>
      <Button variant="ghost" label="Cancel" onClick={onClose} />
      <Button
        variant="primary"
        label={d.busy ? "Creating worktree" : `Start ${d.name}`}
        disabled={!d.canStart}
        onClick={() => d.start()}
      />
    </>
  );

  return (
    <DialogFrame open={open} onClose={onClose} title="New agent" footer={footer}>
      <ProviderPicker providers={d.providers} clis={d.clis} provider={d.provider} onChange={d.setProvider} />
      <FolderField
        folder={d.folder}
        hint={d.trimmed !== "" && !d.looked ? "Checking the folder..." : "The agent works inside this folder."}
        onChange={d.setFolder}
        onBrowse={d.browse}
      />
      {d.trustAsk && <TrustQuestion question={d.trustAsk.question} answer={d.trustAsk.answer} />}
      <WorktreeField
        form={d.check.form}
        busy={d.busy}
        provider={d.provider}
        instance={d.instance}
        ownWorktree={d.ownWorktree}
        pointsKnown={d.check.pointsKnown}
        options={d.check.options}
        startFrom={d.check.startFrom}
        onSetUpGit={d.setUpGit}
        onOwnWorktree={d.setOwnWorktree}
        onStartFrom={d.check.setStartFrom}
      />
      {d.error && (
        <div className="field-hint is-error dialog-error" role="alert">
          {d.error}
        </div>
      )}
      {d.unprepared && (
        <UnpreparedNote {...d.unprepared} onStart={() => d.start(true)} onCancel={() => d.setUnprepared(null)} />
      )}
      {d.skillsRoot !== "" && (
        <SkillsHint name={d.name} skills={d.agentSkills} inWorktree={d.check.form === "ready" && d.ownWorktree} />
      )}
      <AssignmentFields
        task={d.task}
        assignment={d.assignment}
        provider={d.provider}
        sendFirst={d.sendFirst}
        takesInstruction={d.takesInstruction}
        onTask={d.setTask}
        onAssignment={d.setAssignment}
        onSendFirst={d.rememberSendFirst}
        onStartKey={() => d.start()}
      />
    </DialogFrame>
  );
}
