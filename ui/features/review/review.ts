// The review view's pure parts: the changed files as one list, what a commit of ticked files sends,
// and the messages typed into an agent's terminal.
import type { Review, ReviewArea, ReviewFile } from "../../host/commands";

export { bracketedPasteInOutput, terminalInput } from "../../workflows/terminalInput";

export const AREAS: readonly { id: ReviewArea; label: string }[] = [
  { id: "committed", label: "Committed on the branch" },
  { id: "staged", label: "Staged" },
  { id: "unstaged", label: "Not staged" },
  { id: "untracked", label: "Untracked" },
];

export interface ReviewEntry extends ReviewFile {
  area: ReviewArea;
  /** Unique across areas: the same file can be committed and changed again on disk. */
  key: string;
}

export function reviewEntries(review: Review | null): ReviewEntry[] {
  if (!review) return [];
  return AREAS.flatMap(({ id }) =>
    (review[id] ?? []).map((file) => ({ ...file, area: id, key: `${id}:${file.path}` })),
  );
}

/** The files not yet committed, which a commit can take. */
export function uncommitted(entries: readonly ReviewEntry[]): ReviewEntry[] {
  return entries.filter((e) => e.area !== "committed");
}

/** The paths a commit of the ticked entries sends: a rename is its old and its new path. */
export function commitPaths(entries: readonly ReviewEntry[], ticked: ReadonlySet<string>): string[] {
  const paths = new Set<string>();
  for (const e of uncommitted(entries)) {
    if (!ticked.has(e.key)) continue;
    if (e.old_path) paths.add(e.old_path);
    paths.add(e.path);
  }
  return [...paths];
}

const STATE_MARKS: Record<string, string> = {
  added: "A",
  modified: "M",
  deleted: "D",
  renamed: "R",
  copied: "C",
  type_changed: "T",
  unmerged: "U",
  untracked: "?",
};

export function stateMark(state: string): string {
  return STATE_MARKS[state] ?? "?";
}

export function entryName(entry: Pick<ReviewFile, "path" | "old_path">): string {
  return entry.old_path && entry.old_path !== entry.path ? `${entry.old_path} → ${entry.path}` : entry.path;
}

export function lineCounts(added: number, removed: number): string {
  return `+${added} -${removed}`;
}

export interface LineComment {
  file: string;
  from: number;
  to: number;
  text: string;
}

function where(c: LineComment): string {
  return c.to > c.from ? `${c.file}:${c.from}-${c.to}` : `${c.file}:${c.from}`;
}

export function commentsMessage(comments: readonly LineComment[]): string {
  const lines = comments.map((c) => `- ${where(c)}: ${c.text.trim()}`);
  return ["Review comments on your changes:", ...lines].join("\n");
}

export function conflictMessage(branch: string, base: string, files: readonly string[]): string {
  return [
    `Merging ${branch} into ${base} conflicts in: ${files.join(", ")}.`,
    `Please merge ${base} into your branch, resolve the conflicts, and commit the result.`,
  ].join("\n");
}

/** The first line of the assignment, as a commit message's subject. */
export function commitMessageFor(assignment: string): string {
  return assignment.trim().split("\n")[0]?.trim() ?? "";
}
