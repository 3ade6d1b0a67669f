// How the worktree chip words a worktree's changes.
import type { WorktreeChanges } from "../../host/commands";

export { asChanges } from "../../state/worktreeChanges";

function counted(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

export function chipText(changes: WorktreeChanges | null): string {
  if (!changes) return "";
  const f = changes.files.length;
  const c = changes.commits;
  if (f === 0 && c === 0) return "no changes yet";
  const parts: string[] = [];
  if (f > 0) parts.push(counted(f, "file changed", "files changed"));
  if (c > 0) parts.push(counted(c, "commit", "commits"));
  const text = parts.join(", ");
  return changes.added !== undefined && changes.removed !== undefined
    ? `${text} +${changes.added} -${changes.removed}`
    : text;
}

export function chipTooltip(changes: WorktreeChanges | null, path: string): string {
  if (!changes || changes.files.length === 0) return path;
  return changes.files.map((f) => `${f.status} ${f.path}`).join("\n");
}
