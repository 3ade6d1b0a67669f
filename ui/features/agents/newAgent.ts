// What the new agent dialog derives from the store and its own fields.
import type { RepoStatus } from "../../host/commands";
import { handle, type CliRecord, type ProviderEntry } from "../../state/model";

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

export function repoReady(status: RepoStatus | null): boolean {
  return status !== null && status.is_repo && status.has_commits;
}

/** "vexlor/claude-code-2" for the second Claude Code agent. */
export function branchPreview(provider: string, instance: number): string {
  return `vexlor/${handle({ provider, instance }).replace("#", "-")}`;
}

export function assignmentFor(text: string, task: string): string {
  return text.trim() || ASSIGNMENT_EXAMPLES[task] || "";
}

export type WorktreeForm = "none" | "no-git" | "not-repo" | "no-commits" | "ready";

export function worktreeForm(status: RepoStatus | null): WorktreeForm {
  if (!status) return "none";
  if (!status.git_installed) return "no-git";
  if (!status.is_repo) return "not-repo";
  if (!status.has_commits) return "no-commits";
  return "ready";
}
