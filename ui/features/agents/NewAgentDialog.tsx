import { useContext, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { FolderOpen } from "lucide-react";
import { errorText } from "../../host/bridge";
import { host, type RepoStatus } from "../../host/commands";
import { displayName, handle, nextInstance, type Worktree } from "../../state/model";
import { useDispatch, useSelector } from "../../state/store";
import { ShellContext, type ToastTone } from "../../state/shell";
import { pickFolder } from "../../kit/pickFolder";
import { Button, DialogFrame, Field, ProviderMark } from "../../kit";
import {
  ASSIGNMENT_EXAMPLES,
  assignmentFor,
  branchPreview,
  cliLine,
  cliRecord,
  isSelectable,
  openingProvider,
  repoReady,
  worktreeForm,
} from "./newAgent";
import { startAgentSession } from "./session";
import { SpecializationSelect } from "./SpecializationSelect";
import "./agents.css";

export const STATUS_DEBOUNCE_MS = 300;

export interface NewAgentDialogProps {
  open: boolean;
  onClose(): void;
  onStarted?(): void;
}

export function NewAgentDialog({ open, onClose, onStarted }: NewAgentDialogProps) {
  const dispatch = useDispatch();
  // Read softly: the dialog is mounted (closed) wherever its view is, and only toasts after a press.
  const shell = useContext(ShellContext);
  const toast = (text: string, tone: ToastTone) => shell?.toast(text, tone);
  const clis = useSelector((s) => s.clis);
  const providers = useSelector((s) => s.providers);
  const projectDir = useSelector((s) => s.projectDir);

  const [provider, setProvider] = useState("claude");
  // A number, not the agent list: status lines then leave the (mostly closed) dialog alone.
  const instance = useSelector((s) => nextInstance(s.agents, provider));
  const [task, setTask] = useState("scripting");
  const [assignment, setAssignment] = useState("");
  const [folder, setFolder] = useState("");
  // The last answer and the folder text it was asked for: it stays shown while the next check
  // waits, but a worktree is only made from an answer about the folder now in the field.
  const [checked, setChecked] = useState<{ path: string; status: RepoStatus } | null>(null);
  const [ownWorktree, setOwnWorktree] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  // The folder text a status answer must still match to be taken; older answers are dropped.
  const asked = useRef("");
  const busyNow = useRef(false);

  useEffect(() => {
    if (!open) return;
    setAssignment("");
    setError("");
    setBusy(false);
    busyNow.current = false;
    setFolder(projectDir);
    setProvider((current) => openingProvider(current, providers, clis));
    // Only on opening: a later detection answer must not move the user's choice.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const trimmed = folder.trim();
  useEffect(() => {
    asked.current = trimmed;
    if (!open) return;
    if (trimmed === "") {
      setChecked(null);
      return;
    }
    const timer = setTimeout(() => {
      host.repoStatus(trimmed).then(
        (answer) => {
          if (asked.current === trimmed) setChecked(answer ? { path: trimmed, status: answer } : null);
        },
        () => {
          if (asked.current === trimmed) setChecked(null);
        },
      );
    }, STATUS_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [open, trimmed]);

  const name = displayName({ provider, instance });
  const selectable = isSelectable(clis, provider);
  const canStart = !busy && selectable && trimmed !== "";
  const status = checked?.status ?? null;
  const form = trimmed === "" ? "none" : worktreeForm(status);

  const setUpGit = async () => {
    if (busyNow.current) return;
    busyNow.current = true;
    setBusy(true);
    setError("");
    try {
      const fresh = await host.initRepo(trimmed);
      if (asked.current === trimmed) setChecked({ path: trimmed, status: fresh });
      toast("Git is set up in this folder", "ok");
    } catch (e) {
      setError(errorText(e));
    } finally {
      busyNow.current = false;
      setBusy(false);
    }
  };

  const browse = async () => {
    try {
      const path = await pickFolder({ title: "Choose the project folder", defaultPath: trimmed || undefined });
      if (path) setFolder(path);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const start = async () => {
    if (!canStart || busyNow.current) return;
    const record = cliRecord(clis, provider);
    if (!record) return;
    const chosenTask = task;
    const text = assignmentFor(assignment, chosenTask);
    const id = `live-${Date.now().toString(36)}`;
    let live: { command: string; cwd: string; worktree?: Worktree } = { command: record.command, cwd: trimmed };
    const current = checked?.path === trimmed ? checked.status : null;
    if (repoReady(current) && ownWorktree && current?.root) {
      busyNow.current = true;
      setBusy(true);
      setError("");
      try {
        const worktree = await host.createWorktree(current.root, handle({ provider, instance }));
        live = { command: record.command, cwd: worktree.path, worktree };
      } catch (e) {
        setError(`Could not create the worktree: ${errorText(e)}`);
        return;
      } finally {
        busyNow.current = false;
        setBusy(false);
      }
    }
    dispatch({ type: "addAgent", id, provider, task: chosenTask, assignment: text, live });
    void startAgentSession({ id, live: { ...live, sessionId: "", running: false, lastLine: "" } }, dispatch);
    toast(
      live.worktree
        ? `Starting ${live.command} on branch ${live.worktree.branch}`
        : `Starting ${live.command} in a real terminal`,
      "ok",
    );
    onStarted?.();
    onClose();
  };

  const onAssignmentKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      void start();
    }
  };

  const footer = (
    <>
      <span className="dialog-note">Runs the CLI with your own account. Nothing is sent until you type.</span>
      <Button variant="ghost" label="Cancel" onClick={onClose} />
      <Button
        variant="primary"
        label={busy ? "Creating worktree" : `Start ${name}`}
        disabled={!canStart}
        onClick={() => void start()}
      />
    </>
  );

  return (
    <DialogFrame open={open} onClose={onClose} title="New agent" footer={footer}>
      <div className="field">
        <span className="field-label" id="new-agent-provider">
          Provider
        </span>
        <div className="provider-grid" role="radiogroup" aria-labelledby="new-agent-provider">
          {providers
            .filter((p) => p.available)
            .map((p) => {
              const enabled = isSelectable(clis, p.id);
              return (
                <button
                  key={p.id}
                  type="button"
                  role="radio"
                  aria-checked={provider === p.id}
                  className={provider === p.id ? "provider-opt is-chosen" : "provider-opt"}
                  disabled={!enabled}
                  onClick={() => setProvider(p.id)}
                >
                  <ProviderMark provider={p.id} size={20} />
                  <span className="provider-opt-text">
                    <span className="provider-opt-name">{p.name}</span>
                    <span className="provider-opt-line">{cliLine(clis, p.id)}</span>
                  </span>
                </button>
              );
            })}
        </div>
        {clis === null && <div className="field-hint">Looking for installed CLIs...</div>}
      </div>

      <div className="field">
        <label className="field-label" htmlFor="new-agent-folder">
          Project folder
        </label>
        <div className="folder-row">
          <input
            id="new-agent-folder"
            className="mono"
            type="text"
            value={folder}
            placeholder="C:\Users\you\Documents\my-game"
            spellCheck={false}
            aria-describedby="new-agent-folder-hint"
            onChange={(e) => setFolder(e.target.value)}
          />
          <Button size="small" icon={FolderOpen} label="Browse" onClick={() => void browse()} />
        </div>
        <div className="field-hint" id="new-agent-folder-hint">
          The agent works inside this folder.
        </div>
      </div>

      {form === "no-git" && (
        <div className="field-hint is-error wt-field">
          Git is not installed, so this agent will work directly in the folder.
        </div>
      )}
      {form === "not-repo" && (
        <div className="wt-field wt-note">
          <span>
            This folder isn't a git repository, so the agent can't get its own copy and would edit the folder directly.
          </span>
          <Button
            size="small"
            label={busy ? "Setting up" : "Set up git here"}
            disabled={busy}
            onClick={() => void setUpGit()}
          />
        </div>
      )}
      {form === "no-commits" && (
        <div className="field-hint wt-field">
          This repository has no commits yet. Commit once so agents have something to branch from.
        </div>
      )}
      {form === "ready" && (
        <div className="wt-field">
          <label className="wt-check">
            <input type="checkbox" checked={ownWorktree} onChange={(e) => setOwnWorktree(e.target.checked)} />
            <span>
              Own worktree on branch <span className="mono">{branchPreview(provider, instance)}</span>
            </span>
          </label>
          <div className="field-hint">
            Recommended. The agent edits its own copy, so parallel agents never touch the same files.
          </div>
        </div>
      )}

      {error && (
        <div className="field-hint is-error dialog-error" role="alert">
          {error}
        </div>
      )}

      <Field label="Specialization">
        <SpecializationSelect value={task} onChange={setTask} />
      </Field>
      <Field label="Assignment" hint="A label for this session. It is not sent to the agent.">
        <textarea
          rows={2}
          value={assignment}
          placeholder={ASSIGNMENT_EXAMPLES[task]}
          onChange={(e) => setAssignment(e.target.value)}
          onKeyDown={onAssignmentKey}
        />
      </Field>
    </DialogFrame>
  );
}
