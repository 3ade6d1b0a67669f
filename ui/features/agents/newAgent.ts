// What the new agent dialog derives from the store and its own fields.
import type { RepoStatus, StartPoints } from "../../host/commands";
import { handle, type CliRecord, type ProviderEntry } from "../../state/model";

export { repoReady, startChoice, type StartChoice } from "../../workflows/startAgent";

export const ASSIGNMENT_EXAMPLES: Record<string, string> = {
  scripting: "Daily reward system with streaks",
  ui: "Settings menu with audio and graphics toggles",
  modeling: "Low-poly tropical props: crates, torches, signposts",
  world: "Second island with a volcano zone gate",
  debugging: "Find why pets stop following after respawn",
  testing: "Specs for ShopUI purchase flow",
  optimization: "Cut draw calls on the hub island for mobile",
};

export function cliRecord(clis: readonly CliRecord[] | null, provider: string): CliRecord | undefined {
  return clis?.find((c) => c.provider === provider);
}

export function isSelectable(clis: readonly CliRecord[] | null, provider: string): boolean {
  return cliRecord(clis, provider)?.installed === true;
}

/** The second line of a provider option. */
export function cliLine(clis: readonly CliRecord[] | null, provider: string): string {
  const record = cliRecord(clis, provider);
  if (!record) return "no CLI support yet";
  if (!record.installed) return "not installed";
  return record.version || "installed";
}

/** The choice on opening: kept when selectable, else the first selectable offered provider. */
export function openingProvider(
  current: string,
  providers: readonly ProviderEntry[],
  clis: readonly CliRecord[] | null,
): string {
  if (isSelectable(clis, current)) return current;
  return providers.find((p) => p.available && isSelectable(clis, p.id))?.id ?? current;
}

/** "vexlor/claude-code-2" for the second Claude Code agent. */
export function branchPreview(provider: string, instance: number): string {
  return `vexlor/${handle({ provider, instance }).replace("#", "-")}`;
}

export function assignmentFor(text: string, task: string): string {
  return text.trim() || ASSIGNMENT_EXAMPLES[task] || "";
}

export interface StartOption {
  group: "New branch from" | "Existing branch" | "Existing worktree";
  value: string;
  label: string;
}

/**
 * The choices the dialog offers, the checked-out branch first. Branches checked out elsewhere are
 * not offered to use as they are: git refuses a branch in two worktrees.
 */
export function startOptions(points: StartPoints | null): StartOption[] {
  if (!points) return [];
  const current = points.current;
  const ordered = current ? [current, ...points.branches.filter((b) => b !== current)] : points.branches;
  const busy = new Set([current, ...points.worktrees.map((w) => w.branch)]);
  return [
    ...ordered.map((b) => ({ group: "New branch from" as const, value: `from:${b}`, label: b })),
    ...points.branches
      .filter((b) => !busy.has(b))
      .map((b) => ({ group: "Existing branch" as const, value: `branch:${b}`, label: b })),
    ...points.worktrees.map((w) => ({
      group: "Existing worktree" as const,
      value: `adopt:${w.path}`,
      label: w.branch ? `${w.path} (${w.branch})` : w.path,
    })),
  ];
}

/** The setting that remembers the "send the assignment" tick box. */
export const SEND_FIRST_SETTING = "send_assignment_first";

/**
 * The arguments that give the CLI the typed assignment as its first instruction: the text whole,
 * as an argument of its own or inside one ("-i={prompt}"), never split. A blank assignment (the
 * placeholder example included) sends nothing.
 */
export function firstInstructionArgs(record: Pick<CliRecord, "prompt"> | undefined, typed: string): string[] {
  const text = typed.trim();
  if (!text || !record?.prompt) return [];
  // Split and joined, so a text that itself holds "{prompt}" is not filled in again.
  return record.prompt.map((part) => part.split("{prompt}").join(text));
}

export type WorktreeForm = "none" | "no-git" | "not-repo" | "no-commits" | "ready";

export function worktreeForm(status: RepoStatus | null): WorktreeForm {
  if (!status) return "none";
  if (!status.git_installed) return "no-git";
  if (!status.is_repo) return "not-repo";
  if (!status.has_commits) return "no-commits";
  return "ready";
}
