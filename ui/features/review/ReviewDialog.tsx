import { useCallback, useEffect, useMemo, useState } from "react";
import { RotateCw } from "lucide-react";
import { errorText, isDesktop } from "../../host/bridge";
import type { FileDiff, HostCommands, MergeMethod, Review } from "../../host/commands";
import { useHost } from "../../state/hostContext";
import { sessions } from "../../host/sessionClient";
import { Button, DialogFrame, EmptyState, IconButton, SegmentedOption, SegmentedRow } from "../../kit";
import { DiffView } from "../../kit/code/CodeViews";
import type { LineSelection } from "../../kit/code/editors";
import { handle, type Agent } from "../../state/model";
import { pasteModeOf } from "../../state/pasteMode";
import { useDispatch, useSelector } from "../../state/store";
import {
  AREAS,
  bracketedPasteInOutput,
  commentsMessage,
  commitMessageFor,
  commitPaths,
  conflictMessage,
  entryName,
  lineCounts,
  reviewEntries,
  stateMark,
  terminalInput,
  uncommitted,
  type LineComment,
  type ReviewEntry,
} from "./review";
import "./review.css";

export const MERGE_METHODS: readonly { id: MergeMethod; label: string }[] = [
  { id: "merge", label: "Merge commit" },
  { id: "squash", label: "Squash" },
  { id: "rebase", label: "Rebase" },
];

// The host's refusal to merge a worktree that still has uncommitted files.
const UNCOMMITTED = /^the agent's worktree has uncommitted changes/;

type Notice = { tone: "ok" | "err"; text: string } | null;

/** Types a message into the agent's terminal as one paste, so it arrives as one prompt. */
export function sendToAgent(agent: Agent, message: string): string | null {
  const { sessionId, running } = agent.live;
  if (!sessionId || !running) return `${handle(agent)} is not running: start its session first`;
  const bracketed = pasteModeOf(sessionId) ?? bracketedPasteInOutput(sessions.buffer(sessionId));
  sessions.write(sessionId, terminalInput(message, bracketed));
  return null;
}

export function ReviewDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const agents = useSelector((s) => s.agents);
  const selectedId = useSelector((s) => s.selectedAgentId);
  const dispatch = useDispatch();
  const reviewable = agents.filter((a) => a.live.worktree);
  const agent = reviewable.find((a) => a.id === selectedId) ?? null;

  const title = agent ? `Review ${handle(agent)}` : "Review";
  return (
    <DialogFrame open={open} onClose={onClose} title={title} wide>
      {reviewable.length > 1 && (
        <SegmentedRow label="Agent to review">
          {reviewable.map((a) => (
            <SegmentedOption
              key={a.id}
              active={a.id === agent?.id}
              label={handle(a)}
              onClick={() => dispatch({ type: "selectAgent", id: a.id })}
            />
          ))}
        </SegmentedRow>
      )}
      {agent ? (
        <ReviewBody key={agent.id} agent={agent} />
      ) : (
        <EmptyState title="Nothing to review" text="Select an agent that works in its own worktree." />
      )}
    </DialogFrame>
  );
}

function ReviewBody({ agent }: { agent: Agent }) {
  const host = useHost();
  const worktree = agent.live.worktree!;
  const [base, setBase] = useState<string | null>(null);
  const [review, setReview] = useState<Review | null>(null);
  const [loadError, setLoadError] = useState("");
  const [reloads, setReloads] = useState(0);
  const [selectedKey, setSelectedKey] = useState("");
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const [message, setMessage] = useState(() => commitMessageFor(agent.assignment));
  const [method, setMethod] = useState<MergeMethod>("merge");
  const [busy, setBusy] = useState("");
  const [step, setStep] = useState("");
  const [notice, setNotice] = useState<Notice>(null);
  const [conflicts, setConflicts] = useState<string[]>([]);
  const [discarding, setDiscarding] = useState<ReviewEntry | null>(null);
  const [comments, setComments] = useState<LineComment[]>([]);

  useEffect(() => {
    let alive = true;
    host.repoStatus(worktree.repo).then(
      (status) => {
        if (!alive) return;
        if (status.branch) setBase(status.branch);
        else setLoadError(`${worktree.repo} has no branch checked out to merge into`);
      },
      (error) => alive && setLoadError(errorText(error)),
    );
    return () => {
      alive = false;
    };
  }, [host, worktree.repo]);

  useEffect(() => {
    if (!base) return;
    let alive = true;
    host.review(worktree.path, base).then(
      (answer) => {
        if (!alive) return;
        setReview(answer);
        setLoadError("");
      },
      (error) => alive && setLoadError(errorText(error)),
    );
    return () => {
      alive = false;
    };
  }, [host, worktree.path, base, reloads]);

  useEffect(
    () =>
      host.onGitProgress((payload) => {
        if (payload && payload.path === worktree.path && typeof payload.step === "string") setStep(payload.step);
      }),
    [host, worktree.path],
  );

  const entries = useMemo(() => reviewEntries(review), [review]);
  const selected = entries.find((e) => e.key === selectedKey) ?? entries[0] ?? null;
  const open = uncommitted(entries);
  const reload = () => setReloads((n) => n + 1);

  const run = async (label: string, action: () => Promise<void>) => {
    setBusy(label);
    setStep("");
    setNotice(null);
    try {
      await action();
    } catch (error) {
      setNotice({ tone: "err", text: errorText(error) });
    } finally {
      setBusy("");
      setStep("");
      reload();
    }
  };

  const commit = () =>
    run("Committing", async () => {
      const files = ticked.size > 0 ? commitPaths(entries, ticked) : undefined;
      const answer = await host.commit(worktree.path, message, files);
      setTicked(new Set());
      setNotice({ tone: "ok", text: answer.text || `Committed ${answer.commit.slice(0, 7)}` });
    });

  const discard = (entry: ReviewEntry) =>
    run("Discarding", async () => {
      setDiscarding(null);
      await host.discard(worktree.path, entry.path, entry.old_path);
      setNotice({ tone: "ok", text: `Discarded the changes to ${entry.path}` });
    });

  const merge = () =>
    run("Merging", async () => {
      if (!base || !review?.branch) throw new Error("the agent's worktree has no branch to merge");
      const answer = await host.merge({
        repo: worktree.repo,
        path: worktree.path,
        branch: review.branch,
        base,
        method,
      });
      setConflicts(answer.merged ? [] : answer.conflicts);
      setNotice({ tone: answer.merged ? "ok" : "err", text: answer.text });
    });

  const push = () =>
    run("Pushing", async () => {
      const answer = await host.push(worktree.path);
      setNotice({ tone: "ok", text: answer.text || `Pushed ${answer.branch} to ${answer.remote}` });
    });

  const pullRequest = () =>
    run("Opening a pull request", async () => {
      if (!base) return;
      const answer = await host.pullRequest(worktree.path, base, commitMessageFor(agent.assignment) || undefined);
      if (!answer.created) await openUrl(answer.url, host);
      setNotice({ tone: "ok", text: answer.text || answer.url });
    });

  const tell = (text: string) => {
    const refusal = sendToAgent(agent, text);
    setNotice(refusal ? { tone: "err", text: refusal } : { tone: "ok", text: `Sent to ${handle(agent)}` });
    return !refusal;
  };

  if (loadError && !review) return <EmptyState title="Cannot review this worktree" text={loadError} />;
  if (!review || !base) return <EmptyState title="Reading the worktree..." />;

  return (
    <div className="rv">
      <div className="rv-summary">
        <span className="rv-branch mono">{review.branch ?? "detached"}</span>
        <span className="rv-counts">{lineCounts(review.added, review.removed)}</span>
        <span className="rv-dim">{`against ${base}`}</span>
        <span className="rv-space" />
        <IconButton label="Refresh" icon={RotateCw} onClick={reload} />
      </div>
      <div className="rv-main">
        <div className="rv-side">
          {entries.length === 0 && <div className="rv-dim rv-pad">No changes on this branch yet.</div>}
          {AREAS.map(({ id, label }) => {
            const list = entries.filter((e) => e.area === id);
            if (list.length === 0) return null;
            return (
              <div key={id} className="rv-group">
                <div className="rv-group-title">{label}</div>
                <ul className="rv-files" aria-label={label}>
                  {list.map((e) => (
                    <li key={e.key} className={e.key === selected?.key ? "rv-file is-selected" : "rv-file"}>
                      {e.area !== "committed" && (
                        <input
                          type="checkbox"
                          aria-label={`Include ${e.path} in the commit`}
                          checked={ticked.has(e.key)}
                          onChange={(ev) => {
                            const next = new Set(ticked);
                            if (ev.target.checked) next.add(e.key);
                            else next.delete(e.key);
                            setTicked(next);
                          }}
                        />
                      )}
                      <button
                        type="button"
                        className="rv-file-hit"
                        title={`${e.state} ${entryName(e)}`}
                        onClick={() => setSelectedKey(e.key)}
                      >
                        <span className={`rv-mark is-${e.state}`}>{stateMark(e.state)}</span>
                        <span className="rv-path">{entryName(e)}</span>
                        <span className="rv-lines">{e.binary ? "binary" : lineCounts(e.added, e.removed)}</span>
                      </button>
                      {e.area !== "committed" && (
                        <button
                          type="button"
                          className="rv-discard"
                          aria-label={`Discard ${e.path}`}
                          onClick={() => setDiscarding(e)}
                        >
                          Discard
                        </button>
                      )}
                    </li>
                  ))}
                </ul>
              </div>
            );
          })}
          <div className="rv-group">
            <div className="rv-group-title">{`Commits (${review.commits.length})`}</div>
            <ul className="rv-commits" aria-label="Commits">
              {review.commits.map((c) => (
                <li key={c.sha} title={c.body ? `${c.subject}\n\n${c.body}` : c.subject}>
                  <span className="mono rv-dim">{c.short}</span> {c.subject}
                </li>
              ))}
            </ul>
          </div>
        </div>
        <div className="rv-diff">
          {selected ? (
            <FilePane
              key={selected.key}
              path={worktree.path}
              base={base}
              entry={selected}
              onComment={(c) => setComments((list) => [...list, c])}
            />
          ) : (
            <EmptyState title="No file selected" />
          )}
        </div>
      </div>
      {comments.length > 0 && (
        <div className="rv-comments">
          <ul aria-label="Comments">
            {comments.map((c, i) => (
              <li key={i}>
                <span className="mono">{c.to > c.from ? `${c.file}:${c.from}-${c.to}` : `${c.file}:${c.from}`}</span>{" "}
                {c.text}
                <button
                  type="button"
                  className="rv-link"
                  onClick={() => setComments((list) => list.filter((_, j) => j !== i))}
                >
                  remove
                </button>
              </li>
            ))}
          </ul>
          <Button
            size="small"
            variant="primary"
            label="Send to agent"
            onClick={() => tell(commentsMessage(comments)) && setComments([])}
          />
        </div>
      )}
      {discarding && (
        <div className="rv-confirm" role="alertdialog" aria-label="Discard changes">
          <span>{`Discard all changes to ${discarding.path}? This cannot be undone.`}</span>
          <Button size="small" variant="danger" label="Yes, discard" onClick={() => discard(discarding)} />
          <Button size="small" label="Keep it" onClick={() => setDiscarding(null)} />
        </div>
      )}
      {(notice || busy) && (
        <div className={`rv-notice is-${busy ? "busy" : notice?.tone}`} role="status">
          {busy ? `${busy}${step ? `: ${step}` : "..."}` : notice?.text}
        </div>
      )}
      {!busy && notice?.tone === "err" && UNCOMMITTED.test(notice.text) && open.length > 0 && (
        <div className="rv-confirm">
          <span>{`Commit the changes as "${message}" before merging?`}</span>
          <Button size="small" label="Commit first" disabled={!message.trim()} onClick={commit} />
        </div>
      )}
      {conflicts.length > 0 && (
        <div className="rv-conflicts">
          <span>{`Conflicts in ${conflicts.join(", ")}. ${base} was left as it was.`}</span>
          <Button
            size="small"
            label="Ask the agent to resolve the conflict"
            onClick={() => review.branch && tell(conflictMessage(review.branch, base, conflicts))}
          />
        </div>
      )}
      <div className="rv-actions">
        <label className="rv-message">
          <span>Commit message</span>
          <input type="text" value={message} onChange={(e) => setMessage(e.target.value)} />
        </label>
        <Button
          variant="primary"
          label={ticked.size > 0 ? `Commit ${ticked.size} ticked` : "Commit"}
          disabled={!!busy || open.length === 0 || !message.trim()}
          onClick={commit}
        />
        <label className="rv-method">
          <span>Merge method</span>
          <select value={method} onChange={(e) => setMethod(e.target.value as MergeMethod)}>
            {MERGE_METHODS.map((m) => (
              <option key={m.id} value={m.id}>
                {m.label}
              </option>
            ))}
          </select>
        </label>
        <Button label={`Merge into ${base}`} disabled={!!busy} onClick={merge} />
        <Button label="Push" disabled={!!busy} onClick={push} />
        <Button label="Open pull request" disabled={!!busy} onClick={pullRequest} />
      </div>
    </div>
  );
}

async function openUrl(url: string, host: Pick<HostCommands, "openUrl">): Promise<void> {
  if (!/^https?:\/\//i.test(url)) throw new Error(`not a web address: ${url}`);
  // The desktop window opens links in the system's browser; a served page is already in one.
  if (isDesktop()) await host.openUrl(url);
  else window.open(url, "_blank", "noopener,noreferrer");
}

function FilePane({
  path,
  base,
  entry,
  onComment,
}: {
  path: string;
  base: string;
  entry: ReviewEntry;
  onComment: (comment: LineComment) => void;
}) {
  const host = useHost();
  const [diff, setDiff] = useState<FileDiff | null>(null);
  const [error, setError] = useState("");
  const [sideBySide, setSideBySide] = useState(false);
  const [lines, setLines] = useState<LineSelection>(null);
  const [draft, setDraft] = useState("");

  useEffect(() => {
    let alive = true;
    host.fileDiff({ path, base, file: entry.path, old_path: entry.old_path ?? undefined, area: entry.area }).then(
      (answer) => alive && setDiff(answer),
      (e) => alive && setError(errorText(e)),
    );
    return () => {
      alive = false;
    };
  }, [host, path, base, entry.path, entry.old_path, entry.area]);

  const onLines = useCallback((next: LineSelection) => setLines(next), []);

  let body;
  if (error) body = <EmptyState title="Cannot show this diff" text={error} />;
  else if (!diff) body = <EmptyState title="Reading the diff..." />;
  else if (diff.binary) body = <EmptyState title="Binary file" text="Binary files have no line diff." />;
  else if (diff.too_large)
    body = (
      <EmptyState
        title="File too large to show"
        text={`One side is over ${Math.round(diff.limit / 1024)} KB, so the diff is not shown.`}
      />
    );
  else
    body = (
      <DiffView
        path={entry.path}
        oldText={diff.old_text ?? ""}
        newText={diff.new_text ?? ""}
        sideBySide={sideBySide}
        onLines={onLines}
        label={`Diff of ${entry.path}`}
      />
    );

  const addComment = () => {
    if (!lines || !draft.trim()) return;
    onComment({ file: entry.path, from: lines.from, to: lines.to, text: draft.trim() });
    setDraft("");
  };

  return (
    <div className="rv-filepane">
      <div className="rv-filehead">
        <span className="mono rv-path" title={entryName(entry)}>
          {entryName(entry)}
        </span>
        <span className="rv-space" />
        <SegmentedRow label="Diff layout">
          <SegmentedOption active={!sideBySide} label="Inline" onClick={() => setSideBySide(false)} />
          <SegmentedOption active={sideBySide} label="Side by side" onClick={() => setSideBySide(true)} />
        </SegmentedRow>
      </div>
      <div className="rv-diffbody">{body}</div>
      <div className="rv-comment">
        <span className="rv-dim">
          {lines ? `Lines ${lines.from}${lines.to > lines.from ? `-${lines.to}` : ""}` : "Select lines to comment on"}
        </span>
        <input
          type="text"
          aria-label="Comment"
          placeholder="Comment on the selected lines"
          value={draft}
          disabled={!lines}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && addComment()}
        />
        <Button size="small" label="Add comment" disabled={!lines || !draft.trim()} onClick={addComment} />
      </div>
    </div>
  );
}
