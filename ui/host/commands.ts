// The host's commands and events as the page sees them: their names, what they take and answer,
// and the flow-control figures both sides pace terminal output by. No other module of the page
// names a command or an event; views call the functions below.
import { bridge, type EventCallback, type Unlisten } from "./bridge";

// Flow control, counted in UTF-16 code units (the length of the page's strings). The host stops
// reading a session's terminal while more than FLOW_HIGH_MARK of its output is unacknowledged and
// reads again below FLOW_LOW_MARK; its own copy of the two marks is in the host's session output
// header (flow_high_mark, flow_low_mark), and the two must change together. The page acknowledges
// in batches of at most FLOW_LOW_MARK: a larger batch held back could leave a paused session below
// the high mark but never below the low one, waiting for ever.
export const FLOW_HIGH_MARK = 100_000;
export const FLOW_LOW_MARK = 5_000;
export const ACK_BATCH = FLOW_LOW_MARK;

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

export interface ChangedFile {
  status: string;
  path: string;
}

export interface WorktreeChanges {
  files: ChangedFile[];
  commits: number;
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

export interface PtySpawnArgs {
  id: string;
  program: string;
  args: string[];
  cwd: string;
  cols: number;
  rows: number;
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
export type WindowResizedPayload = { maximized?: unknown } | null;

export type WindowOperation = "minimize" | "toggle_maximize" | "close" | "start_dragging";

export interface OpenFolderArgs {
  title: string;
  directory: true;
  default_path?: string;
}

function call<T>(link: HostLink, cmd: string, args?: Record<string, unknown>): Promise<T> {
  return link.invoke(cmd, args) as Promise<T>;
}

/** Every command and event, over the given link. */
export function hostCommands(link: HostLink) {
  return {
    appInfo: () => call<AppInfo>(link, "app_info"),
    defaultProjectDir: () => call<string>(link, "default_project_dir"),
    detectClis: () => call<CliRecord[]>(link, "detect_clis"),

    listDir: (path: string) => call<DirEntry[]>(link, "fs_list_dir", { path }),
    readText: (path: string) => call<FileContent>(link, "fs_read_text", { path }),
    fileStatuses: (path: string) => call<FileStatus[]>(link, "git_file_statuses", { path }),
    repoStatus: (path: string) => call<RepoStatus>(link, "git_repo_status", { path }),
    initRepo: (path: string) => call<RepoStatus>(link, "git_init_repo", { path }),
    createWorktree: (repo: string, name: string) => call<Worktree>(link, "worktree_create", { repo, name }),
    removeWorktree: (repo: string, path: string, force: boolean) =>
      call<unknown>(link, "worktree_remove", { repo, path, force }),
    /** The answer is the host's word only: check its shape before use. */
    worktreeChanges: (path: string, base: string) => call<unknown>(link, "worktree_changes", { path, base }),

    ptySpawn: (args: PtySpawnArgs) => call<unknown>(link, "pty_spawn", { ...args }),
    ptyWrite: (id: string, data: string) => call<unknown>(link, "pty_write", { id, data }),
    ptyResize: (id: string, cols: number, rows: number) => call<unknown>(link, "pty_resize", { id, cols, rows }),
    ptyKill: (id: string) => call<unknown>(link, "pty_kill", { id }),
    ptyKillAll: () => call<unknown>(link, "pty_kill_all", {}),
    /** `count` UTF-16 code units of the session's output have been processed. */
    ptyAck: (id: string, count: number) => call<unknown>(link, "pty_ack", { id, count }),
    onPtyData: (callback: (payload: PtyDataPayload | null) => void) => link.listen("pty-data", callback),
    onPtyExit: (callback: (payload: PtyExitPayload | null) => void) => link.listen("pty-exit", callback),

    checkForUpdate: () => call<UpdateInfo | null>(link, "updater.check"),
    downloadAndInstall: (version: string) => call<unknown>(link, "updater.download_and_install", { version }),
    restart: () => call<unknown>(link, "process.restart"),
    onUpdateProgress: (callback: (progress: UpdateProgress | null) => void) =>
      link.listen("updater-progress", callback),

    openFolderDialog: (args: OpenFolderArgs) => call<string | null>(link, "dialog.open", { ...args }),
    window: (operation: WindowOperation) => call<unknown>(link, `window.${operation}`),
    windowIsMaximized: () => call<boolean>(link, "window.is_maximized"),
    onWindowResized: (callback: (payload: WindowResizedPayload) => void) => link.listen("window-resized", callback),
  };
}

export type HostCommands = ReturnType<typeof hostCommands>;

/** The page's commands over its own bridge. */
export const host: HostCommands = hostCommands(pageLink);
