// The new agent dialog's state and acts: its fields, the folder check, the trust question, and the
// start handed to the start-agent workflow, whose outcome it shows.
import { useContext, useEffect, useRef, useState } from "react";
import { errorText } from "../../host/bridge";
import { logFailure } from "../../host/result";
import { displayName, handle, nextInstance, type Worktree } from "../../state/model";
import { useSelector } from "../../state/store";
import { useHost } from "../../state/hostContext";
import { ShellContext, type ToastTone } from "../../state/shell";
import { pickFolder } from "../../kit/pickFolder";
import { skillsForProvider } from "../../state/skills";
import type { StartSteps } from "../../workflows/startAgent";
import { useWorkflows } from "../../workflows/pageWorkflows";
import {
  assignmentFor,
  cliRecord,
  firstInstructionArgs,
  isSelectable,
  openingProvider,
  SEND_FIRST_SETTING,
} from "./newAgent";
import { useFolderCheck } from "./useFolderCheck";
import { useProjectSkills } from "./useProjectSkills";

export function useNewAgent({ open, onClose, onStarted }: { open: boolean; onClose(): void; onStarted?(): void }) {
  const host = useHost();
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
  const [ownWorktree, setOwnWorktree] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [sendFirst, setSendFirst] = useState(false);
  // A worktree made for this start whose project file could not be used: the user chooses whether
  // the agent starts there without it.
  const [unprepared, setUnprepared] = useState<{ worktree: Worktree; text: string } | null>(null);
  // The open question about a repository's own programs, answered before git changes it.
  const [trustAsk, setTrustAsk] = useState<{ question: string; answer(trusted: boolean | null): void } | null>(null);
  const workflows = useWorkflows();
  const [flow] = useState(() => workflows.newAgent());
  const busyNow = useRef(false);

  useEffect(() => {
    if (!open) return;
    setAssignment("");
    setError("");
    setBusy(false);
    busyNow.current = false;
    setFolder(projectDir);
    setUnprepared(null);
    flow.reset();
    setProvider((current) => openingProvider(current, providers, clis));
    host
      .settingsGet()
      .then(
        (settings) => setSendFirst(settings?.[SEND_FIRST_SETTING] === true),
        logFailure("read whether the assignment is sent first"),
      );
    // Only on opening: a later detection answer must not move the user's choice.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const trimmed = folder.trim();
  const check = useFolderCheck(open, trimmed);
  const name = displayName({ provider, instance });
  // A custom agent may have no form for a first instruction: then nothing is sent.
  const takesInstruction = (cliRecord(clis, provider)?.prompt?.length ?? 0) > 0;
  const canStart = !busy && isSelectable(clis, provider) && trimmed !== "";
  // Skills live at the project's top, so a sub-folder asks about its repository's root.
  const skillsRoot = check.settled && check.status ? check.status.root || trimmed : "";
  const projectSkills = useProjectSkills(open ? skillsRoot : "");
  // Every answer about the folder is in. What they bring shows in places kept for it, so nothing
  // moves under the pointer once the folder reads as checked.
  const looked = check.settled && check.pointsKnown && (skillsRoot === "" || projectSkills !== null);

  useEffect(() => {
    if (!open) trustAsk?.answer(null);
  }, [open, trustAsk]);

  const steps: StartSteps = {
    busy: (on) => {
      busyNow.current = on;
      setBusy(on);
    },
    askTrust: async (question) => {
      const trusted = await new Promise<boolean | null>((resolve) => setTrustAsk({ question, answer: resolve }));
      setTrustAsk(null);
      return trusted;
    },
    stillAsked: () => check.stillAsked(trimmed),
  };

  const onSetUpGit = async () => {
    if (busyNow.current) return;
    steps.busy(true);
    setError("");
    const result = await workflows.setUpGit(trimmed, steps.askTrust);
    if (result?.ok) {
      check.take(trimmed, result.value);
      toast("Git is set up in this folder", "ok");
    } else if (result) setError(result.error);
    steps.busy(false);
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
    const { checked } = check;
    setError("");
    const outcome = await flow.start(
      {
        provider,
        agent: handle({ provider, instance }),
        task,
        assignment: assignmentFor(assignment, task),
        command: record.command,
        folder: trimmed,
        firstArgs: sendFirst ? firstInstructionArgs(record, assignment) : [],
        ownWorktree,
        status: check.settled ? check.status : null,
        // The ticked worktree box on screen came from another folder's answer: the user asked for
        // a worktree, so this folder is asked about before the agent may start in it directly.
        recheck: !!checked && checked.path !== trimmed && ownWorktree && check.form === "ready",
        startFrom: check.startFrom,
        offered: check.options.length > 0,
        plainly,
      },
      steps,
    );
    if (outcome.kind === "failed") setError(outcome.error);
    if (outcome.kind === "unprepared") setUnprepared({ worktree: outcome.worktree, text: outcome.text });
    if (outcome.kind !== "started") return;
    if (outcome.held) toast(outcome.held, "warn");
    toast(outcome.text, "ok");
    onStarted?.();
    onClose();
  };

  return {
    clis,
    providers,
    provider,
    setProvider,
    instance,
    name,
    task,
    setTask,
    assignment,
    setAssignment,
    folder,
    setFolder,
    trimmed,
    looked,
    ownWorktree,
    setOwnWorktree,
    busy,
    error,
    sendFirst,
    rememberSendFirst,
    takesInstruction,
    canStart,
    unprepared,
    setUnprepared,
    trustAsk,
    check,
    skillsRoot,
    agentSkills: projectSkills ? skillsForProvider(projectSkills, provider) : null,
    setUpGit: () => void onSetUpGit(),
    browse: () => void browse(),
    start: (plainly = false) => void start(plainly),
  };
}
