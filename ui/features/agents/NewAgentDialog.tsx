import { useContext, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { FolderOpen } from "lucide-react";
import { errorText } from "../../host/bridge";
import type { RepoStatus, StartPoints } from "../../host/commands";
import { useHost } from "../../state/hostContext";
import { displayName, handle, nextInstance, providerName, type LiveSession, type Worktree } from "../../state/model";
import { useDispatch, useSelector, useWorkspaceStore } from "../../state/store";
import { ShellContext, type ToastTone } from "../../state/shell";
import { pickFolder } from "../../kit/pickFolder";
import { Button, DialogFrame, Field, ProviderMark } from "../../kit";
import {
  ASSIGNMENT_EXAMPLES,
  assignmentFor,
  branchPreview,
  cliLine,
  cliRecord,
  firstInstructionArgs,
  isSelectable,
  openingProvider,
  repoReady,
  SEND_FIRST_SETTING,
  startChoice,
  startOptions,
  worktreeForm,
} from "./newAgent";
import { launchAgent } from "../../workflows/launchAgent";
import { SpecializationSelect } from "./SpecializationSelect";
import { useProjectSkills } from "./useProjectSkills";
import { skillsForProvider } from "../../state/skills";
import "./agents.css";

export const STATUS_DEBOUNCE_MS = 300;

export interface NewAgentDialogProps {
  open: boolean;
  onClose(): void;
  onStarted?(): void;
}

export function NewAgentDialog({ open, onClose, onStarted }: NewAgentDialogProps) {
  const host = useHost();
  const dispatch = useDispatch();
  const store = useWorkspaceStore();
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
  // The last answer (null when the folder could not be checked) and the folder text it was asked
  // for: it stays shown while the next check waits, but a worktree is only made from an answer
  // about the folder now in the field.
  const [checked, setChecked] = useState<{ path: string; status: RepoStatus | null } | null>(null);
  const [ownWorktree, setOwnWorktree] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [sendFirst, setSendFirst] = useState(false);
  // A worktree made for this start whose project file could not be used: the user chooses whether
  // the agent starts there without it. A second press of Start uses it rather than making another.
  const [unprepared, setUnprepared] = useState<{ worktree: Worktree; text: string } | null>(null);
  // The repository's branches and worktrees (null when they could not be listed), for the root
  // they were asked for.
  const [points, setPoints] = useState<{ root: string; points: StartPoints | null } | null>(null);
  const [startFrom, setStartFrom] = useState("");
  const made = useRef<{ root: string; agent: string; start: string; worktree: Worktree } | null>(null);
  // The open question about a repository's own programs, answered before git changes it.
  const [trustAsk, setTrustAsk] = useState<{ question: string; answer(trusted: boolean | null): void } | null>(null);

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
    setUnprepared(null);
    made.current = null;
    setProvider((current) => openingProvider(current, providers, clis));
    host.settingsGet().then(
      (settings) => setSendFirst(settings?.[SEND_FIRST_SETTING] === true),
      () => undefined,
    );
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
          if (asked.current === trimmed) setChecked({ path: trimmed, status: answer ?? null });
        },
        () => {
          if (asked.current === trimmed) setChecked({ path: trimmed, status: null });
        },
      );
    }, STATUS_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [host, open, trimmed]);

  const statusRoot = checked?.status?.is_repo && checked.status.has_commits ? checked.status.root : null;
  useEffect(() => {
    if (!open || !statusRoot) return;
    let live = true;
    host.startPoints(statusRoot).then(
      (answer) => {
        if (!live) return;
        setPoints({ root: statusRoot, points: answer });
        // The checked-out branch unless the user's choice is still offered.
        setStartFrom((chosen) =>
          startOptions(answer).some((o) => o.value === chosen)
            ? chosen
            : answer.current
              ? `from:${answer.current}`
              : "",
        );
      },
      () => live && setPoints({ root: statusRoot, points: null }),
    );
    return () => {
      live = false;
    };
  }, [host, open, statusRoot]);
  const pointsKnown = statusRoot === null || points?.root === statusRoot;
  const options = points?.root === statusRoot && points.points ? startOptions(points.points) : [];

  const name = displayName({ provider, instance });
  // A custom agent may have no form for a first instruction: then nothing is sent.
  const takesInstruction = (cliRecord(clis, provider)?.prompt?.length ?? 0) > 0;
  const selectable = isSelectable(clis, provider);
  const canStart = !busy && selectable && trimmed !== "";
  const settled = checked?.path === trimmed;
  const status = checked?.status ?? null;
  const form = trimmed === "" ? "none" : worktreeForm(status);
  // Skills live at the project's top, so a sub-folder asks about its repository's root.
  const skillsRoot = settled && status ? status.root || trimmed : "";
  const projectSkills = useProjectSkills(open ? skillsRoot : "");
  const agentSkills = projectSkills ? skillsForProvider(projectSkills, provider) : null;
  // Every answer about the folder is in. What they bring shows in places kept for it, so nothing
  // moves under the pointer once the folder reads as checked.
  const looked = settled && pointsKnown && (skillsRoot === "" || projectSkills !== null);

  // Resolves true once the host has an answer for the repository (asking the user when it has
  // none), false when the user closed the question without one.
  const settleTrust = async (path: string): Promise<boolean> => {
    const known = await host.gitTrustCheck(path);
    if (known.question === null || known.trusted !== null) return true;
    const question = known.question;
    const trusted = await new Promise<boolean | null>((resolve) => setTrustAsk({ question, answer: resolve }));
    setTrustAsk(null);
    if (trusted === null) return false;
    await host.gitTrustSet(path, trusted);
    return true;
  };

  useEffect(() => {
    if (!open) trustAsk?.answer(null);
  }, [open, trustAsk]);

  const setUpGit = async () => {
    if (busyNow.current) return;
    busyNow.current = true;
    setBusy(true);
    setError("");
    try {
      if (!(await settleTrust(trimmed))) return;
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
      const path = await pickFolder({ title: "Choose the project folder", defaultPath: trimmed || undefined }, host);
      if (path) setFolder(path);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const rememberSendFirst = (on: boolean) => {
    setSendFirst(on);
    host.settingsSet(SEND_FIRST_SETTING, on).catch((e) => toast(`Could not save the setting: ${errorText(e)}`, "warn"));
  };

  const start = async (plainly = false) => {
    if (!canStart || busyNow.current) return;
    const record = cliRecord(clis, provider);
    if (!record) return;
    const chosenTask = task;
    const text = assignmentFor(assignment, chosenTask);
    const id = `live-${Date.now().toString(36)}`;
    const agentHandle = handle({ provider, instance });
    const firstArgs = sendFirst ? firstInstructionArgs(record, assignment) : [];
    let live: Omit<LiveSession, "sessionId" | "running" | "lastLine"> = { command: record.command, cwd: trimmed };
    let current = settled ? status : null;
    // The ticked worktree box on screen came from another folder's answer: the user asked for a
    // worktree, so this folder is asked about before the agent may start in it directly.
    if (checked && checked.path !== trimmed && ownWorktree && worktreeForm(checked.status) === "ready") {
      busyNow.current = true;
      setBusy(true);
      current = await host.repoStatus(trimmed).catch(() => null);
      busyNow.current = false;
      setBusy(false);
      if (asked.current !== trimmed) return;
    }
    if (repoReady(current) && ownWorktree && current?.root) {
      busyNow.current = true;
      setBusy(true);
      setError("");
      const root = current.root;
      const choice = options.length ? startChoice(startFrom) : null;
      const adopting = choice?.kind === "adopt";
      let worktree =
        made.current?.root === root && made.current.agent === agentHandle && made.current.start === startFrom
          ? made.current.worktree
          : undefined;
      try {
        // Only making a worktree changes the repository; one made by an earlier press, or one
        // adopted as it is, needs no answer.
        if (!worktree && choice?.kind !== "adopt" && !(await settleTrust(root))) {
          busyNow.current = false;
          setBusy(false);
          return;
        }
        if (choice?.kind === "adopt") worktree = await host.adoptWorktree(root, choice.path);
        else
          worktree ??= await host.createWorktree(
            root,
            agentHandle,
            choice?.kind === "branch" ? { branch: choice.branch } : choice ? { from: choice.branch } : {},
          );
        made.current = { root, agent: agentHandle, start: startFrom, worktree };
      } catch (e) {
        setError(`Could not create the worktree: ${errorText(e)}`);
        busyNow.current = false;
        setBusy(false);
        return;
      }
      live = { command: record.command, cwd: worktree.path, worktree };
      // An adopted worktree is taken as it is: nothing copied into it, no setup run again.
      if (!plainly && !adopting) {
        try {
          const prepared = await host.prepareWorktree(current.root, worktree.path, agentHandle);
          live = { ...live, env: prepared.env, ...(prepared.setup.length ? { setup: prepared.setup } : {}) };
          if (prepared.held) toast(prepared.held, "warn");
        } catch (e) {
          setUnprepared({ worktree, text: errorText(e) });
          return;
        } finally {
          busyNow.current = false;
          setBusy(false);
        }
      }
      busyNow.current = false;
      setBusy(false);
    }
    if (firstArgs.length) live = { ...live, firstArgs };
    dispatch({ type: "addAgent", id, provider, task: chosenTask, assignment: text, live });
    const added = store.getState().agents.find((a) => a.id === id);
    if (added) void launchAgent(host, store.getState().projectDir, added, dispatch, false);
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
          {trimmed !== "" && !looked ? "Checking the folder..." : "The agent works inside this folder."}
        </div>
      </div>

      {trustAsk && (
        <div className="wt-field wt-note" role="alertdialog" aria-label="Repository programs">
          <span>{trustAsk.question}</span>
          <Button size="small" label="Trust" onClick={() => trustAsk.answer(true)} />
          <Button size="small" label="Don't run them" onClick={() => trustAsk.answer(false)} />
        </div>
      )}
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
            <select id="new-agent-start-from" value={startFrom} onChange={(e) => setStartFrom(e.target.value)}>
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
      )}

      {error && (
        <div className="field-hint is-error dialog-error" role="alert">
          {error}
        </div>
      )}
      {unprepared && (
        <div className="wt-field wt-note" role="alert">
          <span className="field-hint is-error">
            The project file could not be used: {unprepared.text}. The worktree{" "}
            <span className="mono">{unprepared.worktree.branch}</span> is made; nothing was copied or set up.
          </span>
          <Button size="small" label="Start anyway" onClick={() => void start(true)} />
          <Button size="small" variant="ghost" label="Cancel" onClick={() => setUnprepared(null)} />
        </div>
      )}

      {skillsRoot !== "" && (
        <div className="field-hint wt-field agent-skills">
          {agentSkills === null ? (
            <>Looking for skill packs...</>
          ) : agentSkills.length === 0 ? (
            <>No skill packs in this project for {name}.</>
          ) : (
            <>
              Skills {name} will see: <span className="mono">{agentSkills.join(", ")}</span>
              {form === "ready" && ownWorktree && " (its worktree has them once they are committed)"}
            </>
          )}
        </div>
      )}

      <Field label="Specialization">
        <SpecializationSelect value={task} onChange={setTask} />
      </Field>
      <Field
        label="Assignment"
        hint={
          !sendFirst
            ? "A label for this session. It is not sent to the agent."
            : takesInstruction
              ? "Sent to the agent as its first instruction when you type one."
              : `${providerName(provider)} takes no first instruction; Settings > Custom agents can give it one.`
        }
      >
        <textarea
          rows={2}
          value={assignment}
          placeholder={ASSIGNMENT_EXAMPLES[task]}
          onChange={(e) => setAssignment(e.target.value)}
          onKeyDown={onAssignmentKey}
        />
      </Field>
      <label className="wt-check">
        <input type="checkbox" checked={sendFirst} onChange={(e) => rememberSendFirst(e.target.checked)} />
        <span>Send the assignment as the first instruction</span>
      </label>
    </DialogFrame>
  );
}
