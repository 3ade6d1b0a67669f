import { useState } from "react";
import { RotateCw } from "lucide-react";
import { DialogFrame, EmptyState, IconButton, SegmentedOption, SegmentedRow, Button } from "../../kit";
import { handle, type Agent } from "../../state/model";
import { useDispatch, useSelector } from "../../state/store";
import { commentsMessage, conflictMessage, lineCounts, type LineComment, type ReviewEntry } from "./review";
import { FilePane } from "./FilePane";
import { CommentList, FileList, ReviewActions, ReviewNotices } from "./ReviewParts";
import { useReview } from "./useReview";
import "./review.css";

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
  const r = useReview(agent);
  const [selectedKey, setSelectedKey] = useState("");
  const [discarding, setDiscarding] = useState<ReviewEntry | null>(null);
  const [comments, setComments] = useState<LineComment[]>([]);
  const { review, base, entries, conflicts, worktree } = r;

  if (r.loadError && !review) return <EmptyState title="Cannot review this worktree" text={r.loadError} />;
  if (!review || !base) return <EmptyState title="Reading the worktree..." />;
  const selected = entries.find((e) => e.key === selectedKey) ?? entries[0] ?? null;

  return (
    <div className="rv">
      <div className="rv-summary">
        <span className="rv-branch mono">{review.branch ?? "detached"}</span>
        <span className="rv-counts">{lineCounts(review.added, review.removed)}</span>
        <span className="rv-dim">{`against ${base}`}</span>
        <span className="rv-space" />
        <IconButton label="Refresh" icon={RotateCw} onClick={r.reload} />
      </div>
      <div className="rv-main">
        <FileList
          entries={entries}
          commits={review.commits}
          selectedKey={selected?.key}
          ticked={r.ticked}
          onTick={r.setTicked}
          onSelect={setSelectedKey}
          onDiscard={setDiscarding}
        />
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
        <CommentList
          comments={comments}
          onRemove={(i) => setComments((list) => list.filter((_, j) => j !== i))}
          onSend={() => r.tell(commentsMessage(comments)) && setComments([])}
        />
      )}
      {discarding && (
        <div className="rv-confirm" role="alertdialog" aria-label="Discard changes">
          <span>{`Discard all changes to ${discarding.path}? This cannot be undone.`}</span>
          <Button
            size="small"
            variant="danger"
            label="Yes, discard"
            onClick={() => {
              setDiscarding(null);
              void r.discard(discarding);
            }}
          />
          <Button size="small" label="Keep it" onClick={() => setDiscarding(null)} />
        </div>
      )}
      <ReviewNotices r={r} />
      {conflicts.length > 0 && (
        <div className="rv-conflicts">
          <span>{`Conflicts in ${conflicts.join(", ")}. ${base} was left as it was.`}</span>
          <Button
            size="small"
            label="Ask the agent to resolve the conflict"
            onClick={() => review.branch && r.tell(conflictMessage(review.branch, base, conflicts))}
          />
        </div>
      )}
      <ReviewActions r={r} />
    </div>
  );
}
