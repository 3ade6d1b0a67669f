import { useWorktreeChanges } from "../../state/worktreeChanges";
import { chipText, chipTooltip } from "./worktreeSummary";

export interface WorktreeStatusChipProps {
  path: string;
  base: string;
  branch: string;
}

export function WorktreeStatusChip({ path, base, branch }: WorktreeStatusChipProps) {
  const changes = useWorktreeChanges(path, base);

  const text = chipText(changes);
  const changed = !!changes && (changes.files.length > 0 || changes.commits > 0);
  return (
    <span className="wt-status" title={chipTooltip(changes, path)}>
      <span className="wt-branch">{branch}</span>
      {text && <span className={changed ? "wt-text is-changed" : "wt-text"}>{text}</span>}
    </span>
  );
}
