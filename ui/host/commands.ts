// The host's commands and events as the page sees them: their names, what they take and answer,
// and the flow-control figures both sides pace terminal output by. No other module of the page
// names a command or an event; views call the functions below.
import { bridge, CONNECTION_EVENT, type EventCallback, type Unlisten } from "./bridge";
import type { CommandArgs, CommandName, CommandResults, EventName } from "./contract";

// The figures both sides pace terminal output by, from the contract (contract/host-page.json).
export { ACK_BATCH, FLOW_HIGH_MARK, FLOW_LOW_MARK, SESSION_STATUSES } from "./contract";

/** What the page needs of the bridge; tests hand in their own. */
export interface HostLink {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen<T>(event: string, callback: (payload: T) => void): Unlisten;
}

/** The page's own bridge, looked up at each call so tests can put a transport in place first. */
export const pageLink: HostLink = {
  invoke: (cmd, args) => bridge().invoke(cmd, args),
  listen: (event, callback) => bridge().listen(event, callback as EventCallback),
};

export interface AppInfo {
  version: string;
  os: string;
  arch: string;
}

export interface CliRecord {
  provider: string;
  command: string;
  installed: boolean;
  path: string | null;
  version: string | null;
  /** The arguments that hand the CLI its first instruction, "{prompt}" standing for it; absent: none. */
  prompt?: string[];
  /** One of the user's own agents from Settings, shown in its colour; `provider` is its name. */
  custom?: boolean;
  color?: string;
}

/** One of the user's own agent CLIs as the host keeps it under the "custom_agents" setting. */
export interface CustomAgent {
  name: string;
  command: string;
  args: string[];
  /** Replace the arguments when the agent is resumed; "{session}" stands for the host's session id. */
  resume_args: string[];
  /** Hand it the first instruction; "{prompt}" stands for the text. Empty: it is sent none. */
  prompt_args: string[];
  color: string;
}

export interface Worktree {
  repo: string;
  path: string;
  branch: string;
  base: string;
}

export interface DirEntry {
  name: string;
  path: string;
  is_dir: boolean;
  size: number;
}

export interface FileStatus {
  path: string;
  status: string;
}

export interface FileContent {
  text: string;
  size: number;
  truncated: boolean;
}

export interface RepoStatus {
  git_installed: boolean;
  is_repo: boolean;
  root: string | null;
  branch: string | null;
  has_commits: boolean;
}

/** What git would start in a repository from its own configuration and hooks, and the user's answer. */
export interface GitTrust {
  programs: string[];
  /** Null when there is nothing to ask about. */
  question: string | null;
  /** Null while unanswered. */
  trusted: boolean | null;
}

export interface ChangedFile {
  status: string;
  path: string;
}

export interface WorktreeChanges {
  files: ChangedFile[];
  commits: number;
  /** Lines added and removed against the base; absent from older hosts. */
  added?: number;
  removed?: number;
}

export type ReviewArea = "committed" | "staged" | "unstaged" | "untracked";

export interface ReviewFile {
  path: string;
  old_path: string | null;
  state: string;
  added: number;
  removed: number;
  binary: boolean;
}

export interface ReviewCommit {
  sha: string;
  short: string;
  author: string;
  time: string;
  subject: string;
  body: string;
}

export interface Review {
  root: string;
  branch: string | null;
  base: string;
  fork_point: string;
  head: string;
  commits: ReviewCommit[];
  committed: ReviewFile[];
  staged: ReviewFile[];
  unstaged: ReviewFile[];
  untracked: ReviewFile[];
  added: number;
  removed: number;
}

export interface FileDiff {
  path: string;
  old_path: string | null;
  area: string;
  old_text: string | null;
  new_text: string | null;
  old_size: number | null;
  new_size: number | null;
  binary: boolean;
  too_large: boolean;
  limit: number;
}

export type MergeMethod = "merge" | "squash" | "rebase";

export interface MergeResult {
  merged: boolean;
  method: MergeMethod;
  commit: string | null;
  text: string;
  conflicts: string[];
}

export interface CleanupList {
  worktrees: { path: string; branch: string | null; changes: number | null; unsaved_commits: number }[];
  branches: { branch: string; merged: "ancestor" | "content"; worktree: string | null }[];
  stale: { path: string; branch: string | null; reason: string }[];
}

export interface GitProgressPayload {
  command?: unknown;
  path?: unknown;
  step?: unknown;
}

/** The host's description of a published update. */
export interface UpdateInfo {
  version: string;
  body?: string | null;
  date?: string | null;
  [key: string]: unknown;
}

export type UpdateProgress =
  | { event: "Started"; content_length?: number | null }
  | { event: "Progress"; chunk_length: number }
  | { event: "Finished" };

export type PtySpawnArgs = CommandArgs["pty_spawn"];

/** Where a new agent can start: the checked-out branch (null when detached), local branches, worktrees. */
export interface StartPoints {
  current: string | null;
  branches: string[];
  worktrees: { path: string; branch: string | null }[];
}

/** What the project file gave a new worktree: the files copied, the agent's variables, its setup. */
export interface PreparedWorktree {
  copied: string[];
  env: Record<string, string>;
  setup: string[];
  /** Why the project's setup was not run (the user chose not to run its programs). */
  held?: string;
}

/** Event payloads are checked by their receivers: each field may be missing or of another type. */
export interface PtyDataPayload {
  id?: unknown;
  data?: unknown;
}
export interface PtyExitPayload {
  id?: unknown;
  code?: unknown;
}
/** How a running session stands, in the host's judgement from the signals its program gives. */
export type SessionStatus = (typeof import("./contract").SESSION_STATUSES)[number];
export interface PtyStatusPayload {
  id?: unknown;
  status?: unknown;
  reason?: unknown;
  summary?: unknown;
  signal?: unknown;
}
export interface PtySummary {
  status?: unknown;
  reason?: unknown;
  summary?: unknown;
}
/** A running session's recent output, sent in its place among the output events. */
export interface PtyReplayPayload {
  id?: unknown;
  token?: unknown;
  data?: unknown;
}
/** After the replays: every session running on the host when the page attached. */
export interface PtyAttachedPayload {
  token?: unknown;
  sessions?: unknown;
}
/** A desktop notification shown by the window; `agent` comes back when it is clicked. */
export interface NotifyArgs {
  title: string;
  body: string;
  agent: string;
}
export interface NotificationClickedPayload {
  agent?: unknown;
}
export type WindowResizedPayload = { maximized?: unknown } | null;

/** `hold_close`: the window system asked to close and the page is asking the user; without it
 *  the window closes by itself shortly after the request. */
export type WindowOperation = "minimize" | "toggle_maximize" | "close" | "hold_close" | "start_dragging";

/** A pack in the program's library: built in, or copied in by the user. */
export interface SkillPack {
  name: string;
  description: string;
  source: "built-in" | "user";
  files: string[];
  /** Set when the pack's SKILL.md cannot be read. */
  problem?: string;
}

export interface SkillFile {
  name: string;
  file: string;
  text: string;
}

/** A skill a project folder gives its agents; `agents` are the CLI ids that read it there. */
export interface ProjectSkill {
  name: string;
  description: string;
  agents: string[];
  /** Vexlor put it there. */
  added: boolean;
  /** Its files differ from what Vexlor wrote. */
  changed: boolean;
  problem?: string;
}

/** One check of a folder's .vexlor.json: a program and its arguments, or why the line cannot run. */
export interface CheckLine {
  text: string;
  program?: string;
  args?: string[];
  problem?: string;
}

/** What Studio sync needs to know of a project folder. */
export interface RojoProjectInfo {
  /** The located rojo program, or null when it is not on PATH. */
  rojo: string | null;
  project_file: string | null;
  /** The port the Studio plugin connects to: the project file's servePort, else Rojo's default. */
  studio_port: number;
  problem?: string;
}

export interface OpenFolderArgs {
  title: string;
  directory: true;
  default_path?: string;
}

/** An agent as the host keeps it between runs; `session` and the times are the host's own. */
export interface AgentRecord {
  id: string;
  provider: string;
  command?: string;
  task?: string;
  label?: string;
  assignment?: string;
  folder?: string;
  worktree?: string;
  branch?: string;
  repo?: string;
  base?: string;
  status?: string;
  summary?: string;
  instance?: number;
  session?: string;
  created_at?: number;
  updated_at?: number;
  /** Set on top of the host's environment at every start and resume (the worktree's variables). */
  env?: Record<string, string>;
}

export interface LaunchAnswer {
  args: string[];
  session: string;
  resumed: boolean;
}

/** Token figures from the agent's own records; null where the records do not say. */
export interface UsageFigures {
  input: number | null;
  output: number | null;
  cache_read: number | null;
  cache_write: number | null;
  total: number | null;
  context_used: number | null;
  context_window: number | null;
}

/** A command of the contract with the arguments it gives the command; the answer typed as it says. */
function call<N extends CommandName>(
  link: HostLink,
  cmd: N,
  ...args: Record<string, never> extends CommandArgs[N] ? [CommandArgs[N]?] : [CommandArgs[N]]
): Promise<CommandResults[N]> {
  return link.invoke(cmd, args[0]) as Promise<CommandResults[N]>;
}

/** An event of the contract; receivers check each field of the payload themselves. */
function on<T>(link: HostLink, event: EventName, callback: (payload: T) => void): Unlisten {
  return link.listen(event, callback);
}

/** Every command and event, over the given link. */
export function hostCommands(link: HostLink) {
  return {
    appInfo: () => call(link, "app_info"),
    defaultProjectDir: () => call(link, "default_project_dir"),
    detectClis: () => call(link, "detect_clis"),

    listDir: (path: string) => call(link, "fs_list_dir", { path }),
    readText: (path: string) => call(link, "fs_read_text", { path }),
    fileStatuses: (path: string) => call(link, "git_file_statuses", { path }),
    repoStatus: (path: string) => call(link, "git_repo_status", { path }),
    initRepo: (path: string) => call(link, "git_init_repo", { path }),
    /** `from`: a local branch the new one starts at; `branch`: a local branch to use, no new one made. */
    createWorktree: (repo: string, name: string, start: { from?: string; branch?: string } = {}) =>
      call(link, "worktree_create", { repo, name, ...start }),
    adoptWorktree: (repo: string, path: string) => call(link, "worktree_adopt", { repo, path }),
    startPoints: (repo: string) => call(link, "git_start_points", { repo }),
    /** Copies the project file's files into the worktree and reserves the agent's ports. */
    prepareWorktree: (repo: string, worktree: string, agent: string) =>
      call(link, "worktree_prepare", { repo, worktree, agent }),
    /** Runs the project file's teardown first; `agent` names whose ports are given back. */
    removeWorktree: (repo: string, path: string, force: boolean, agent?: string) =>
      call(link, "worktree_remove", agent === undefined ? { repo, path, force } : { repo, path, force, agent }),
    /** Every setting the host keeps, by key. */
    settingsGet: () => call(link, "settings_get"),
    settingsSet: (key: string, value: unknown) => call(link, "settings_set", { key, value }),
    gitTrustCheck: (path: string) => call(link, "git_trust_check", { path }),
    gitTrustSet: (path: string, trusted: boolean) => call(link, "git_trust_set", { path, trusted }),
    /** The answer is the host's word only: check its shape before use. */
    worktreeChanges: (path: string, base: string) => call(link, "worktree_changes", { path, base }),

    review: (path: string, base: string) => call(link, "git_review", { path, base }),
    fileDiff: (args: Omit<CommandArgs["git_file_diff"], "limit">) => call(link, "git_file_diff", { ...args }),
    commit: (path: string, message: string, files?: string[]) =>
      call(link, "git_commit", files ? { path, message, files } : { path, message }),
    discard: (path: string, file: string, oldPath?: string | null) =>
      call(link, "git_discard", oldPath ? { path, file, old_path: oldPath } : { path, file }),
    merge: (args: CommandArgs["git_merge"]) => call(link, "git_merge", { ...args }),
    push: (path: string) => call(link, "git_push", { path }),
    pullRequest: (path: string, base: string, title?: string) =>
      call(link, "git_pull_request", title ? { path, base, title } : { path, base }),
    cleanupList: (repo: string, base: string, inUse: string[]) =>
      call(link, "git_cleanup_list", { repo, base, in_use: inUse }),
    branchDelete: (args: CommandArgs["git_branch_delete"]) => call(link, "git_branch_delete", { ...args }),
    worktreePrune: (repo: string) => call(link, "git_worktree_prune", { repo }),
    onGitProgress: (callback: (payload: GitProgressPayload | null) => void) => on(link, "git-progress", callback),

    ptySpawn: (args: PtySpawnArgs) => call(link, "pty_spawn", { ...args }),
    ptyWrite: (id: string, data: string) => call(link, "pty_write", { id, data }),
    ptyResize: (id: string, cols: number, rows: number) => call(link, "pty_resize", { id, cols, rows }),
    ptyKill: (id: string) => call(link, "pty_kill", { id }),
    ptyKillAll: () => call(link, "pty_kill_all", {}),
    /** `count` UTF-16 code units of the session's output have been processed. */
    ptyAck: (id: string, count: number) => call(link, "pty_ack", { id, count }),
    onPtyData: (callback: (payload: PtyDataPayload | null) => void) => on(link, "pty-data", callback),
    onPtyExit: (callback: (payload: PtyExitPayload | null) => void) => on(link, "pty-exit", callback),
    onPtyStatus: (callback: (payload: PtyStatusPayload | null) => void) => on(link, "pty-status", callback),
    ptySummary: (id: string) => call(link, "pty_summary", { id }),
    /** Asks for every running session's replay, then the list, as events carrying the token. */
    ptyAttach: (token: string) => call(link, "pty_attach", { token }),
    onPtyReplay: (callback: (payload: PtyReplayPayload | null) => void) => on(link, "pty-replay", callback),
    onPtyAttached: (callback: (payload: PtyAttachedPayload | null) => void) => on(link, "pty-attached", callback),

    notify: (args: NotifyArgs) => call(link, "notify.show", { ...args }),
    onNotificationClicked: (callback: (payload: NotificationClickedPayload | null) => void) =>
      on(link, "notification-clicked", callback),

    /** Page-owned parts of the host's state: "projects", "layout", "page". */
    stateGet: (key: string) => call(link, "state_get", { key }),
    stateSet: (key: string, value: unknown) => call(link, "state_set", { key, value }),
    hostNotices: () => call(link, "host_notices"),
    /** Programs a host that did not close properly left running: {programs: [{pid, command}]}. */
    leftoversList: () => call(link, "leftovers_list"),
    leftoversEnd: () => call(link, "leftovers_end"),
    leftoversLeave: () => call(link, "leftovers_leave"),
    /** The answers are the host's word only: check their shape before use. */
    agentsList: (project: string) => call(link, "agents_list", { project }),
    agentsSave: (project: string, agent: AgentRecord) => call(link, "agents_save", { project, agent }),
    agentForget: (project: string, id: string) => call(link, "agent_forget", { project, id }),
    agentLaunch: (project: string, id: string, resume: boolean) => call(link, "agent_launch", { project, id, resume }),
    /** The agent's output kept from earlier runs. */
    scrollbackRead: (key: string) => call(link, "scrollback_read", { key }),
    scrollbackForget: (key: string) => call(link, "scrollback_forget", { key }),
    agentUsage: (project: string) => call(link, "agent_usage", { project }),
    /** The page's own link to the host dropping ("lost") and coming back by itself ("back"). */
    onHostConnection: (callback: (state: "lost" | "back" | null) => void) => link.listen(CONNECTION_EVENT, callback),

    checkForUpdate: () => call(link, "updater.check"),
    downloadAndInstall: (version: string) => call(link, "updater.download_and_install", { version }),
    restart: () => call(link, "process.restart"),
    onUpdateProgress: (callback: (progress: UpdateProgress | null) => void) => on(link, "updater-progress", callback),

    /** Skill answers are the host's word only: check their shape before use. */
    skillsList: () => call(link, "skills_list", {}),
    skillsRead: (name: string, file?: string) =>
      call(link, "skills_read", file === undefined ? { name } : { name, file }),
    skillsImport: (folder: string) => call(link, "skills_import", { folder }),
    /** Takes a pack the user copied in out of the library; projects keep their copies. */
    skillsForget: (name: string) => call(link, "skills_forget", { name }),
    skillsInProject: (root: string) => call(link, "skills_in_project", { root }),
    skillsAddToProject: (root: string, name: string) => call(link, "skills_add_to_project", { root, name }),
    skillsRemoveFromProject: (root: string, name: string) => call(link, "skills_remove_from_project", { root, name }),

    /** The answer is the host's word only: check its shape before use. */
    checksList: (root: string) => call(link, "checks_list", { root }),
    rojoProject: (root: string) => call(link, "rojo_project", { root }),
    /** The given port when it is free (else an error naming what holds it), or a free one. */
    portListening: (port: number) => call(link, "port_listening", { port }),
    servePort: (port?: number) => call(link, "serve_port", port === undefined ? {} : { port }),

    openFolderDialog: (args: OpenFolderArgs) => call(link, "dialog.open", { ...args }),
    window: (operation: WindowOperation) => call(link, `window.${operation}`),
    openUrl: (url: string) => call(link, "opener.open_url", { url }),
    windowIsMaximized: () => call(link, "window.is_maximized"),
    onWindowResized: (callback: (payload: WindowResizedPayload) => void) => on(link, "window-resized", callback),
    /** The window system's own close: its button, Alt+F4, the task bar. */
    onWindowCloseRequested: (callback: () => void) => on(link, "window-close-requested", () => callback()),
  };
}

export type HostCommands = ReturnType<typeof hostCommands>;
