// The new agent dialog's fields; they draw what they are given and hand the user's changes back.
import type { KeyboardEvent } from "react";
import { FolderOpen } from "lucide-react";
import { Button, Field, ProviderMark } from "../../kit";
import { providerName, type CliRecord, type ProviderEntry, type Worktree } from "../../state/model";
import {
  ASSIGNMENT_EXAMPLES,
  branchPreview,
  cliLine,
  isSelectable,
  type StartOption,
  type WorktreeForm,
} from "./newAgent";
import { SpecializationSelect } from "./SpecializationSelect";

export function ProviderPicker(props: {
  providers: readonly ProviderEntry[];
  clis: readonly CliRecord[] | null;
  provider: string;
  onChange(provider: string): void;
}) {
  const { providers, clis, provider, onChange } = props;
  return (
    <div className="field">
      <span className="field-label" id="new-agent-provider">
        Provider
      </span>
      <div className="provider-grid" role="radiogroup" aria-labelledby="new-agent-provider">
        {providers
          .filter((p) => p.available)
          .map((p) => (
            <button
              key={p.id}
              type="button"
              role="radio"
              aria-checked={provider === p.id}
              className={provider === p.id ? "provider-opt is-chosen" : "provider-opt"}
              disabled={!isSelectable(clis, p.id)}
              onClick={() => onChange(p.id)}
            >
              <ProviderMark provider={p.id} size={20} />
              <span className="provider-opt-text">
                <span className="provider-opt-name">{p.name}</span>
                <span className="provider-opt-line">{cliLine(clis, p.id)}</span>
              </span>
            </button>
          ))}
      </div>
      {clis === null && <div className="field-hint">Looking for installed CLIs...</div>}
    </div>
  );
}

export function FolderField(props: { folder: string; hint: string; onChange(folder: string): void; onBrowse(): void }) {
  return (
    <div className="field">
      <label className="field-label" htmlFor="new-agent-folder">
        Project folder
      </label>
      <div className="folder-row">
        <input
          id="new-agent-folder"
          className="mono"
          type="text"
          value={props.folder}
          placeholder="C:\Users\you\Documents\my-game"
          spellCheck={false}
          aria-describedby="new-agent-folder-hint"
          onChange={(e) => props.onChange(e.target.value)}
        />
        <Button size="small" icon={FolderOpen} label="Browse" onClick={props.onBrowse} />
      </div>
      <div className="field-hint" id="new-agent-folder-hint">
        {props.hint}
      </div>
    </div>
  );
}

export function TrustQuestion({ question, answer }: { question: string; answer(trusted: boolean): void }) {
  return (
    <div className="wt-field wt-note" role="alertdialog" aria-label="Repository programs">
      <span>{question}</span>
      <Button size="small" label="Trust" onClick={() => answer(true)} />
      <Button size="small" label="Don't run them" onClick={() => answer(false)} />
    </div>
  );
}

export interface WorktreeFieldProps {
  form: WorktreeForm;
  busy: boolean;
  provider: string;
  instance: number;
  ownWorktree: boolean;
  pointsKnown: boolean;
  options: StartOption[];
  startFrom: string;
  onSetUpGit(): void;
  onOwnWorktree(on: boolean): void;
  onStartFrom(value: string): void;
}

export function WorktreeField(props: WorktreeFieldProps) {
  const { form, busy, ownWorktree, pointsKnown, options } = props;
  if (form === "no-git")
    return (
      <div className="field-hint is-error wt-field">
        Git is not installed, so this agent will work directly in the folder.
      </div>
    );
  if (form === "not-repo")
    return (
      <div className="wt-field wt-note">
        <span>
          This folder isn't a git repository, so the agent can't get its own copy and would edit the folder directly.
        </span>
        <Button
          size="small"
          label={busy ? "Setting up" : "Set up git here"}
          disabled={busy}
          onClick={props.onSetUpGit}
        />
      </div>
    );
  if (form === "no-commits")
    return (
      <div className="field-hint wt-field">
        This repository has no commits yet. Commit once so agents have something to branch from.
      </div>
    );
  if (form !== "ready") return null;
  return (
    <div className="wt-field">
      <label className="wt-check">
        <input type="checkbox" checked={ownWorktree} onChange={(e) => props.onOwnWorktree(e.target.checked)} />
        <span>
          Own worktree on branch <span className="mono">{branchPreview(props.provider, props.instance)}</span>
        </span>
      </label>
      <div className="field-hint">
        Recommended. The agent edits its own copy, so parallel agents never touch the same files.
      </div>
      {ownWorktree && (!pointsKnown || options.length > 0) && (
        <label className="field-label" htmlFor="new-agent-start-from">
          Start from
        </label>
      )}
      {ownWorktree && !pointsKnown && (
        <select id="new-agent-start-from" disabled>
          <option>Looking up branches...</option>
        </select>
      )}
      {ownWorktree && options.length > 0 && (
        <select id="new-agent-start-from" value={props.startFrom} onChange={(e) => props.onStartFrom(e.target.value)}>
          {(["New branch from", "Existing branch", "Existing worktree"] as const).map((group) => {
            const inGroup = options.filter((o) => o.group === group);
            return inGroup.length ? (
              <optgroup key={group} label={group}>
                {inGroup.map((o) => (
                  <option key={o.value} value={o.value}>
                    {o.label}
                  </option>
                ))}
              </optgroup>
            ) : null;
          })}
        </select>
      )}
    </div>
  );
}

export function UnpreparedNote(props: { worktree: Worktree; text: string; onStart(): void; onCancel(): void }) {
  return (
    <div className="wt-field wt-note" role="alert">
      <span className="field-hint is-error">
        The project file could not be used: {props.text}. The worktree{" "}
        <span className="mono">{props.worktree.branch}</span> is made; nothing was copied or set up.
      </span>
      <Button size="small" label="Start anyway" onClick={props.onStart} />
      <Button size="small" variant="ghost" label="Cancel" onClick={props.onCancel} />
    </div>
  );
}

export function SkillsHint(props: { name: string; skills: string[] | null; inWorktree: boolean }) {
  const { name, skills } = props;
  return (
    <div className="field-hint wt-field agent-skills">
      {skills === null ? (
        <>Looking for skill packs...</>
      ) : skills.length === 0 ? (
        <>No skill packs in this project for {name}.</>
      ) : (
        <>
          Skills {name} will see: <span className="mono">{skills.join(", ")}</span>
          {props.inWorktree && " (its worktree has them once they are committed)"}
        </>
      )}
    </div>
  );
}

export interface AssignmentFieldsProps {
  task: string;
  assignment: string;
  provider: string;
  sendFirst: boolean;
  takesInstruction: boolean;
  onTask(task: string): void;
  onAssignment(text: string): void;
  onSendFirst(on: boolean): void;
  onStartKey(): void;
}

export function AssignmentFields(props: AssignmentFieldsProps) {
  const { task, sendFirst } = props;
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      props.onStartKey();
    }
  };
  return (
    <>
      <Field label="Specialization">
        <SpecializationSelect value={task} onChange={props.onTask} />
      </Field>
      <Field
        label="Assignment"
        hint={
          !sendFirst
            ? "A label for this session. It is not sent to the agent."
            : props.takesInstruction
              ? "Sent to the agent as its first instruction when you type one."
              : `${providerName(props.provider)} takes no first instruction; Settings > Custom agents can give it one.`
        }
      >
        <textarea
          rows={2}
          value={props.assignment}
          placeholder={ASSIGNMENT_EXAMPLES[task]}
          onChange={(e) => props.onAssignment(e.target.value)}
          onKeyDown={onKey}
        />
      </Field>
      <label className="wt-check">
        <input type="checkbox" checked={sendFirst} onChange={(e) => props.onSendFirst(e.target.checked)} />
        <span>Send the assignment as the first instruction</span>
      </label>
    </>
  );
}
