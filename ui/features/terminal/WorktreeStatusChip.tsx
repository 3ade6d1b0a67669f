import { useEffect, useState } from "react";
import { host, type WorktreeChanges } from "../../host/commands";
import { asChanges, chipText, chipTooltip } from "./worktreeSummary";

export const WORKTREE_POLL_MS = 4000;

export interface WorktreeStatusChipProps {
  path: string;
  base: string;
  branch: string;
}

export function WorktreeStatusChip({ path, base, branch }: WorktreeStatusChipProps) {
  const [changes, setChanges] = useState<WorktreeChanges | null>(null);

  useEffect(() => {
    let alive = true;
    setChanges(null);
    const poll = () => {
      host
        .worktreeChanges(path, base)
        .then((answer) => alive && setChanges(asChanges(answer)))
        .catch(() => alive && setChanges(null));
    };
    poll();
    const timer = setInterval(poll, WORKTREE_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [path, base]);

  const text = chipText(changes);
  const changed = !!changes && (changes.files.length > 0 || changes.commits > 0);
  return (
    <span className="wt-status" title={chipTooltip(changes, path)}>
      <span className="wt-branch">{branch}</span>
      {text && <span className={changed ? "wt-text is-changed" : "wt-text"}>{text}</span>}
    </span>
  );
}
