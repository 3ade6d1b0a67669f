// One changed file of the review: its diff, inline or side by side, and comments on its lines.
import { useCallback, useEffect, useState } from "react";
import { errorText } from "../../host/bridge";
import type { FileDiff } from "../../host/commands";
import { useHost } from "../../state/hostContext";
import { Button, EmptyState, SegmentedOption, SegmentedRow } from "../../kit";
import { DiffView } from "../../kit/code/CodeViews";
import type { LineSelection } from "../../kit/code/editors";
import { entryName, type LineComment, type ReviewEntry } from "./review";

export function FilePane({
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
