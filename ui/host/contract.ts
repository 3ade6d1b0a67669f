// Written by scripts/contract.mjs from contract/host-page.json: change that file and run the script.
import type {
  AppInfo,
  CleanupList,
  CliRecord,
  DirEntry,
  FileContent,
  FileDiff,
  FileStatus,
  GitTrust,
  MergeResult,
  PreparedWorktree,
  PtySummary,
  RepoStatus,
  Review,
  RojoProjectInfo,
  StartPoints,
  UpdateInfo,
  Worktree,
} from "./commands";

/** The host stops reading a session's terminal while more than this much of its output (in UTF-16 code units, the length of the page's strings) is unacknowledged. */
export const FLOW_HIGH_MARK = 400000;
/** A paused session is read again once its unacknowledged output falls below this; at most half the high mark. */
export const FLOW_LOW_MARK = 200000;
/** Serve mode sends the heartbeat event this often on every link, quiet or not; the page counts a link silent for several beats as gone. */
export const HEARTBEAT_INTERVAL_MS = 1000;
/** Serve mode carries pty-data in binary frames: this byte, the id's length in bytes (one byte), the id, then the output, both UTF-8. */
export const OUTPUT_FRAME_KIND = 1;
/** The page acknowledges output in batches of about this much, well under the low mark: a larger batch held back could leave a paused session below the high mark but never below the low one. */
export const ACK_BATCH = 5000;
/** How a running session stands, in the host's judgement from the signals its program gives: in pty-status events and pty_summary answers. */
export const SESSION_STATUSES = ["working", "waiting", "idle"] as const;

/** What each command takes. */
export interface CommandArgs {
  app_info: Record<string, never>;
  default_project_dir: Record<string, never>;
  detect_clis: Record<string, never>;
  fs_list_dir: { path: string };
  fs_read_text: { path: string };
  git_file_statuses: { path: string };
  git_repo_status: { path: string };
  git_init_repo: { path: string };
  git_trust_check: { path: string };
  git_trust_set: { path: string; trusted: boolean };
  git_start_points: { repo: string };
  worktree_create: { repo: string; name: string; from?: string; branch?: string };
  worktree_adopt: { repo: string; path: string };
  worktree_prepare: { repo: string; worktree: string; agent: string };
  worktree_remove: { repo: string; path: string; force?: boolean; agent?: string };
  worktree_changes: { path: string; base: string };
  git_review: { path: string; base: string };
  git_file_diff: {
    path: string;
    base: string;
    file: string;
    old_path?: string;
    area?: "all" | "committed" | "staged" | "unstaged" | "untracked";
    limit?: number;
  };
  git_commit: { path: string; message: string; files?: string[] };
  git_discard: { path: string; file: string; old_path?: string };
  git_merge: {
    repo: string;
    path: string;
    branch: string;
    base: string;
    method: "merge" | "squash" | "rebase";
    message?: string;
  };
  git_push: { path: string; remote?: string; branch?: string };
  git_pull_request: { path: string; base: string; title?: string; body?: string; remote?: string };
  git_cleanup_list: { repo: string; base: string; in_use: string[] };
  git_branch_delete: {
    repo: string;
    branch: string;
    base: string;
    worktree?: string;
    force?: boolean;
    confirm?: boolean;
  };
  git_worktree_prune: { repo: string };
  settings_get: Record<string, never>;
  settings_set: { key: string; value: unknown };
  state_get: { key: string };
  state_set: { key: string; value: unknown };
  host_notices: Record<string, never>;
  /** env: set on top of the host's environment; setup: run one after the other in the user's shell, in the terminal, before the program; keep: keeps the output across runs under this key (the agent's id); agent: the agent the session belongs to, named again to pages that attach later. */
  pty_spawn: {
    id: string;
    program: string;
    args: string[];
    cwd: string;
    cols: number;
    rows: number;
    env?: Record<string, string>;
    setup?: string[];
    keep?: string;
    agent?: string;
  };
  pty_write: { id: string; data: string };
  pty_resize: { id: string; cols: number; rows: number };
  pty_kill: { id: string };
  pty_kill_all: Record<string, never>;
  pty_ack: { id: string; count: number };
  pty_summary: { id: string };
  pty_attach: { token: string };
  leftovers_list: Record<string, never>;
  leftovers_end: Record<string, never>;
  leftovers_leave: Record<string, never>;
  agents_list: { project: string };
  agents_save: { project: string; agent: unknown };
  agent_forget: { project: string; id: string };
  agent_launch: { project: string; id: string; resume?: boolean };
  agent_usage: { project: string };
  scrollback_read: { key: string };
  scrollback_forget: { key: string };
  skills_list: Record<string, never>;
  skills_read: { name: string; file?: string };
  skills_import: { folder: string };
  skills_forget: { name: string };
  skills_in_project: { root: string };
  skills_add_to_project: { root: string; name: string };
  skills_remove_from_project: { root: string; name: string };
  checks_list: { root: string };
  rojo_project: { root: string };
  port_listening: { port: number };
  serve_port: { port?: number };
  "updater.check": Record<string, never>;
  "updater.download_and_install": { version?: string };
  "process.restart": Record<string, never>;
  "opener.open_url": { url: string };
  "notify.show": { title: string; body: string; agent: string };
  "dialog.open": { title: string; directory?: boolean; default_path?: string };
  "dialog.message": { title: string; message: string };
  "dialog.confirm": { title: string; message: string };
  "window.minimize": Record<string, never>;
  "window.toggle_maximize": Record<string, never>;
  "window.close": Record<string, never>;
  "window.hold_close": Record<string, never>;
  "window.start_dragging": Record<string, never>;
  "window.is_maximized": Record<string, never>;
}

/** What each command answers. */
export interface CommandResults {
  app_info: AppInfo;
  default_project_dir: string;
  detect_clis: CliRecord[];
  fs_list_dir: DirEntry[];
  fs_read_text: FileContent;
  git_file_statuses: FileStatus[];
  git_repo_status: RepoStatus;
  git_init_repo: RepoStatus;
  git_trust_check: GitTrust;
  git_trust_set: GitTrust;
  git_start_points: StartPoints;
  worktree_create: Worktree;
  worktree_adopt: Worktree;
  worktree_prepare: PreparedWorktree;
  worktree_remove: null;
  worktree_changes: unknown;
  git_review: Review;
  git_file_diff: FileDiff;
  git_commit: { commit: string; text: string };
  git_discard: null;
  git_merge: MergeResult;
  git_push: { remote: string; branch: string; text: string };
  git_pull_request: { url: string; created: boolean; text: string };
  git_cleanup_list: CleanupList;
  git_branch_delete: unknown;
  git_worktree_prune: string[];
  settings_get: Record<string, unknown>;
  settings_set: null;
  state_get: unknown;
  state_set: null;
  host_notices: unknown;
  pty_spawn: null;
  pty_write: null;
  pty_resize: null;
  pty_kill: null;
  pty_kill_all: null;
  pty_ack: null;
  pty_summary: PtySummary | null;
  pty_attach: null;
  leftovers_list: unknown;
  leftovers_end: unknown;
  leftovers_leave: unknown;
  agents_list: unknown;
  agents_save: unknown;
  agent_forget: unknown;
  agent_launch: unknown;
  agent_usage: unknown;
  scrollback_read: unknown;
  scrollback_forget: unknown;
  skills_list: unknown;
  skills_read: unknown;
  skills_import: unknown;
  skills_forget: unknown;
  skills_in_project: unknown;
  skills_add_to_project: { name: string; written: string[] };
  skills_remove_from_project: { name: string; removed: string[]; kept: string[] };
  checks_list: unknown;
  rojo_project: RojoProjectInfo;
  port_listening: boolean;
  serve_port: { port: number };
  "updater.check": UpdateInfo | null;
  "updater.download_and_install": null;
  "process.restart": null;
  "opener.open_url": null;
  "notify.show": null;
  "dialog.open": string | null;
  "dialog.message": null;
  "dialog.confirm": boolean;
  "window.minimize": null;
  "window.toggle_maximize": null;
  "window.close": null;
  "window.hold_close": null;
  "window.start_dragging": null;
  "window.is_maximized": boolean;
}

export type CommandName = keyof CommandArgs;

/** What each event carries, as the host sends it. */
export interface EventPayloads {
  "pty-data": { id: string; data: string };
  "pty-exit": { id: string; code: number | null };
  "pty-status": { id: string; status: "working" | "waiting" | "idle"; reason: string; summary: string; signal: string };
  "pty-replay": { id: string; token: string; data: string };
  "pty-attached": { token: string; sessions: unknown };
  "git-progress": { command: string; path: string; step: string };
  "updater-progress": { event: "Started" | "Progress" | "Finished"; content_length?: number; chunk_length?: number };
  "notification-clicked": { agent: string };
  "window-resized": { maximized: boolean };
  "window-close-requested": Record<string, never>;
  heartbeat: Record<string, never>;
}

export type EventName = keyof EventPayloads;

/** Every agent CLI Vexlor knows, in the order the page lists them (contract/agent-clis.json). */
export const AGENT_CLIS = [
  { id: "claude", name: "Claude Code", vendor: "Anthropic", color: "#d97757", probed: true },
  { id: "codex", name: "Codex", vendor: "OpenAI", color: "#cdc5ba", probed: true },
  { id: "antigravity", name: "Antigravity", vendor: "Google", color: "#93b09f", probed: false },
  { id: "gemini", name: "Gemini CLI", vendor: "Google", color: "#a3a7c4", probed: true },
  { id: "opencode", name: "OpenCode", vendor: "Open source", color: "#8b8378", probed: true },
  { id: "copilot", name: "GitHub Copilot CLI", vendor: "GitHub", color: "#8fb3d9", probed: true },
  { id: "qwen", name: "Qwen Code", vendor: "Alibaba", color: "#b39ddb", probed: true },
] as const;

/** Commands the host offers that the page does not call, each for a reason the contract gives. */
export const COMMANDS_THE_PAGE_LEAVES_UNUSED: readonly CommandName[] = ["dialog.message", "dialog.confirm"];
