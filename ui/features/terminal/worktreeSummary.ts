// How the worktree chip words a worktree's changes.
import type { ChangedFile, WorktreeChanges } from "../../host/commands";

/** Accepts only the expected shape, so a malformed answer reads as no summary. */
export function asChanges(value: unknown): WorktreeChanges | null {
  if (!value || typeof value !== "object") return null;
  const { files, commits } = value as { files?: unknown; commits?: unknown };
  if (!Array.isArray(files) || typeof commits !== "number") return null;
  const clean = files
    .filter((f): f is ChangedFile => !!f && typeof f.status === "string" && typeof f.path === "string")
    .map((f) => ({ status: f.status, path: f.path }));
  return { files: clean, commits };
}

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
  return parts.join(", ");
}

export function chipTooltip(changes: WorktreeChanges | null, path: string): string {
  if (!changes || changes.files.length === 0) return path;
  return changes.files.map((f) => `${f.status} ${f.path}`).join("\n");
}
