// The review's state: the base and the review read from the host (again after each act), the
// progress of the act running, and its notice. The acts themselves are the review workflow's.
import { useEffect, useMemo, useState } from "react";
import type { MergeMethod, Review } from "../../host/commands";
import { useHost } from "../../state/hostContext";
import type { Agent } from "../../state/model";
import { toldNotice, type ActNotice, type ActOutcome } from "../../workflows/reviewFlow";
import { useWorkflows } from "../../workflows/pageWorkflows";
import { commitMessageFor, commitPaths, reviewEntries, uncommitted, type ReviewEntry } from "./review";

export function useReview(agent: Agent) {
  const host = useHost();
  const flow = useWorkflows().review;
  const worktree = agent.live.worktree!;
  const [base, setBase] = useState<string | null>(null);
  const [review, setReview] = useState<Review | null>(null);
  const [loadError, setLoadError] = useState("");
  const [reloads, setReloads] = useState(0);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const [message, setMessage] = useState(() => commitMessageFor(agent.assignment));
  const [method, setMethod] = useState<MergeMethod>("merge");
  const [busy, setBusy] = useState("");
  const [step, setStep] = useState("");
  const [notice, setNotice] = useState<ActNotice | null>(null);
  const [conflicts, setConflicts] = useState<string[]>([]);

  useEffect(() => {
    let alive = true;
    void flow.base(worktree.repo).then((answer) => {
      if (!alive) return;
      if (answer.ok) setBase(answer.value);
      else setLoadError(answer.error);
    });
    return () => {
      alive = false;
    };
  }, [flow, worktree.repo]);

  useEffect(() => {
    if (!base) return;
    let alive = true;
    void flow.read(worktree.path, base).then((answer) => {
      if (!alive) return;
      if (!answer.ok) return setLoadError(answer.error);
      setReview(answer.value);
      setLoadError("");
    });
    return () => {
      alive = false;
    };
  }, [flow, worktree.path, base, reloads]);

  useEffect(
    () =>
      host.onGitProgress((payload) => {
        if (payload && payload.path === worktree.path && typeof payload.step === "string") setStep(payload.step);
      }),
    [host, worktree.path],
  );

  const entries = useMemo(() => reviewEntries(review), [review]);
  const reload = () => setReloads((n) => n + 1);

  const run = async (label: string, act: () => Promise<ActOutcome>, after?: () => void) => {
    setBusy(label);
    setStep("");
    setNotice(null);
    const outcome = await act();
    if (outcome.notice.tone === "ok") after?.();
    if (outcome.conflicts) setConflicts(outcome.conflicts);
    setNotice(outcome.notice);
    setBusy("");
    setStep("");
    reload();
  };

  const tell = (text: string) => {
    const refusal = flow.tell(agent, text);
    setNotice(toldNotice(agent, refusal));
    return !refusal;
  };

  return {
    worktree,
    base,
    review,
    loadError,
    entries,
    open: uncommitted(entries),
    ticked,
    setTicked,
    message,
    setMessage,
    method,
    setMethod,
    busy,
    step,
    notice,
    conflicts,
    reload,
    tell,
    commit: () =>
      run(
        "Committing",
        () => flow.commit(worktree.path, message, ticked.size > 0 ? commitPaths(entries, ticked) : undefined),
        () => setTicked(new Set()),
      ),
    discard: (entry: ReviewEntry) => run("Discarding", () => flow.discard(worktree.path, entry)),
    merge: () => run("Merging", () => flow.merge(worktree, review?.branch, base, method)),
    push: () => run("Pushing", () => flow.push(worktree.path)),
    pullRequest: () =>
      base
        ? run("Opening a pull request", () => flow.pullRequest(worktree.path, base, commitMessageFor(agent.assignment)))
        : undefined,
  };
}

export type ReviewState = ReturnType<typeof useReview>;
