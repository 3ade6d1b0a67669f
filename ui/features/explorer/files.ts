// Pure helpers for the explorer and the file viewer: the host's records, path comparison by the
// host platform's rules, change badges, and the viewer's texts.
import type { DirEntry, FileStatus } from "../../host/commands";

/** How the host's file system compares paths. */
export interface PathRules {
  foldCase: boolean;
  separator: "\\" | "/";
}

// Windows ignores letter case and takes either separator; elsewhere two names that differ only in
// case, or a "\" inside a name, are different files.
export function pathRules(os: string | null): PathRules {
  return os === null || os === "windows" ? { foldCase: true, separator: "\\" } : { foldCase: false, separator: "/" };
}

export function normalisePath(path: string, rules: PathRules): string {
  if (!rules.foldCase) return path;
  return path.replaceAll("/", "\\").toLowerCase();
}

/** Status code by normalised path. */
export type ChangeMarks = Map<string, string>;

export function changeMarks(statuses: readonly FileStatus[], rules: PathRules): ChangeMarks {
  return new Map(statuses.map((s) => [normalisePath(s.path, rules), s.status]));
}

/** Every normalised folder path that holds a changed file at any depth. */
export function changedFolders(marks: ChangeMarks, rules: PathRules): Set<string> {
  const folders = new Set<string>();
  for (const path of marks.keys()) {
    for (let i = path.indexOf(rules.separator, 1); i > 0; i = path.indexOf(rules.separator, i + 1)) {
      folders.add(path.slice(0, i));
    }
  }
  return folders;
}

export type BadgeTone = "warn" | "ok" | "err";

export interface Badge {
  letter: string;
  tone: BadgeTone;
  tip: string;
}

const BADGES: Record<string, Badge> = {
  M: { letter: "M", tone: "warn", tip: "modified" },
  A: { letter: "A", tone: "ok", tip: "added" },
  "??": { letter: "U", tone: "ok", tip: "untracked" },
  D: { letter: "D", tone: "err", tip: "deleted" },
  R: { letter: "R", tone: "warn", tip: "renamed" },
};

/** By the whole code first, then by its first character; null when neither is known. */
export function badgeFor(code: string | undefined): Badge | null {
  const known = (key: string | undefined) => (key !== undefined && Object.hasOwn(BADGES, key) ? BADGES[key] : null);
  return code ? (known(code) ?? known(code[0])) : null;
}

export function isCodeFile(name: string): boolean {
  return /\.luau?$/i.test(name);
}

export function sameEntries(a: readonly DirEntry[], b: readonly DirEntry[]): boolean {
  return (
    a.length === b.length &&
    a.every((e, i) => e.name === b[i].name && e.path === b[i].path && e.is_dir === b[i].is_dir && e.size === b[i].size)
  );
}

export function sameStatuses(a: readonly FileStatus[], b: readonly FileStatus[]): boolean {
  return a.length === b.length && a.every((s, i) => s.path === b[i].path && s.status === b[i].status);
}

export function sizeText(bytes: number): string {
  return bytes < 1024 ? `${bytes} B` : `${(bytes / 1024).toFixed(1)} KB`;
}

/**
 * The path relative to the project folder when the file lies inside it, else the full path.
 * A sibling that only shares the folder's name as a prefix (/a/bc next to /a/b) stays in full.
 */
export function shownPath(file: string, projectDir: string): string {
  if (projectDir === "" || !file.startsWith(projectDir)) return file;
  const rest = file.slice(projectDir.length);
  if (rest.startsWith("/") || rest.startsWith("\\")) return rest.slice(1);
  return /[\\/]$/.test(projectDir) ? rest : file;
}

/** The viewer's lines, split at "\n"; a "\r" before it belongs to the line break. */
export function textLines(text: string): string[] {
  return text.split("\n").map((line) => (line.endsWith("\r") ? line.slice(0, -1) : line));
}

/** What fs_list_dir last answered for a folder, or "error" when it failed. */
export type Listing = readonly DirEntry[] | "error";

export type TreeRow =
  | { kind: "entry"; entry: DirEntry; depth: number; expanded: boolean }
  | { kind: "error"; folder: string; depth: number };

/** The rows under `folder`, depth first, descending only into expanded folders. */
export function treeRows(
  folder: string,
  listings: ReadonlyMap<string, Listing>,
  expanded: ReadonlySet<string>,
  depth = 0,
  out: TreeRow[] = [],
): TreeRow[] {
  const listing = listings.get(folder);
  if (listing === "error") {
    out.push({ kind: "error", folder, depth });
  } else if (listing) {
    for (const entry of listing) {
      const open = entry.is_dir && expanded.has(entry.path);
      out.push({ kind: "entry", entry, depth, expanded: open });
      if (open) treeRows(entry.path, listings, expanded, depth + 1, out);
    }
  }
  return out;
}
