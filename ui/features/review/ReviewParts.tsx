// The review's parts around the diff: the changed files and commits, the comments waiting to be
// sent, the notices, and the commit and merge actions. They draw what they are given.
import type { MergeMethod, Review } from "../../host/commands";
import { Button } from "../../kit";
import { needsCommitFirst } from "../../workflows/reviewFlow";
import { AREAS, entryName, lineCounts, stateMark, type LineComment, type ReviewEntry } from "./review";
import type { ReviewState } from "./useReview";

export const MERGE_METHODS: readonly { id: MergeMethod; label: string }[] = [
  { id: "merge", label: "Merge commit" },
  { id: "squash", label: "Squash" },
  { id: "rebase", label: "Rebase" },
];

export interface FileListProps {
  entries: ReviewEntry[];
  commits: Review["commits"];
  selectedKey: string | undefined;
  ticked: ReadonlySet<string>;
  onTick(ticked: ReadonlySet<string>): void;
  onSelect(key: string): void;
  onDiscard(entry: ReviewEntry): void;
}

export function FileList({ entries, commits, selectedKey, ticked, onTick, onSelect, onDiscard }: FileListProps) {
  const tick = (key: string, on: boolean) => {
    const next = new Set(ticked);
    if (on) next.add(key);
    else next.delete(key);
    onTick(next);
  };
  return (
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
                <li key={e.key} className={e.key === selectedKey ? "rv-file is-selected" : "rv-file"}>
                  {e.area !== "committed" && (
                    <input
                      type="checkbox"
                      aria-label={`Include ${e.path} in the commit`}
                      checked={ticked.has(e.key)}
                      onChange={(ev) => tick(e.key, ev.target.checked)}
                    />
                  )}
                  <button
                    type="button"
                    className="rv-file-hit"
                    title={`${e.state} ${entryName(e)}`}
                    onClick={() => onSelect(e.key)}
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
                      onClick={() => onDiscard(e)}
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
        <div className="rv-group-title">{`Commits (${commits.length})`}</div>
        <ul className="rv-commits" aria-label="Commits">
          {commits.map((c) => (
            <li key={c.sha} title={c.body ? `${c.subject}\n\n${c.body}` : c.subject}>
              <span className="mono rv-dim">{c.short}</span> {c.subject}
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}

export function CommentList(props: { comments: LineComment[]; onRemove(index: number): void; onSend(): void }) {
  return (
    <div className="rv-comments">
      <ul aria-label="Comments">
        {props.comments.map((c, i) => (
          <li key={i}>
            <span className="mono">{c.to > c.from ? `${c.file}:${c.from}-${c.to}` : `${c.file}:${c.from}`}</span>{" "}
            {c.text}
            <button type="button" className="rv-link" onClick={() => props.onRemove(i)}>
              remove
            </button>
          </li>
        ))}
      </ul>
      <Button size="small" variant="primary" label="Send to agent" onClick={props.onSend} />
    </div>
  );
}

/** The running act with its step, else the last act's notice; and a commit offered when the
 *  merge was refused for uncommitted files. */
export function ReviewNotices({ r }: { r: ReviewState }) {
  const { busy, step, notice, message } = r;
  return (
    <>
      {(notice || busy) && (
        <div className={`rv-notice is-${busy ? "busy" : notice?.tone}`} role="status">
          {busy ? `${busy}${step ? `: ${step}` : "..."}` : notice?.text}
        </div>
      )}
      {!busy && needsCommitFirst(notice, r.open.length) && (
        <div className="rv-confirm">
          <span>{`Commit the changes as "${message}" before merging?`}</span>
          <Button size="small" label="Commit first" disabled={!message.trim()} onClick={() => void r.commit()} />
        </div>
      )}
    </>
  );
}

export function ReviewActions({ r }: { r: ReviewState }) {
  const { busy, message, ticked } = r;
  return (
    <div className="rv-actions">
      <label className="rv-message">
        <span>Commit message</span>
        <input type="text" value={message} onChange={(e) => r.setMessage(e.target.value)} />
      </label>
      <Button
        variant="primary"
        label={ticked.size > 0 ? `Commit ${ticked.size} ticked` : "Commit"}
        disabled={!!busy || r.open.length === 0 || !message.trim()}
        onClick={() => void r.commit()}
      />
      <label className="rv-method">
        <span>Merge method</span>
        <select value={r.method} onChange={(e) => r.setMethod(e.target.value as MergeMethod)}>
          {MERGE_METHODS.map((m) => (
            <option key={m.id} value={m.id}>
              {m.label}
            </option>
          ))}
        </select>
      </label>
      <Button label={`Merge into ${r.base}`} disabled={!!busy} onClick={() => void r.merge()} />
      <Button label="Push" disabled={!!busy} onClick={() => void r.push()} />
      <Button label="Open pull request" disabled={!!busy} onClick={() => void r.pullRequest()} />
    </div>
  );
}
