// Starting a new agent, as the new agent dialog asks: the repository's own programs settled with
// the user, the agent's worktree made (or an existing one adopted) and prepared from the project
// file, the agent added to the store and launched with its first instruction. The dialog draws the
// fields and shows what comes back; nothing here draws.
import { errorText } from "../host/bridge";
import type { HostCommands, RepoStatus } from "../host/commands";
import { attempt, warnFailed, type HostResult } from "../host/result";
import type { LiveSession, Worktree } from "../state/model";
import type { WorkspaceStore } from "../state/workspaceStore";
import type { SessionClient } from "../host/sessionClient";
import { launchAgent, type LaunchHost } from "./launchAgent";

export type StartAgentHost = LaunchHost &
  Pick<
    HostCommands,
    "repoStatus" | "initRepo" | "gitTrustCheck" | "gitTrustSet" | "createWorktree" | "adoptWorktree" | "prepareWorktree"
  >;

/** Where the agent's worktree starts, as the "Start from" list offers it. */
export type StartChoice =
  { kind: "from"; branch: string } | { kind: "branch"; branch: string } | { kind: "adopt"; path: string };

/** "from:main", "branch:feature", "adopt:/path": the list's value read back; null for none. */
export function startChoice(value: string): StartChoice | null {
  const colon = value.indexOf(":");
  const kind = value.slice(0, colon);
  const rest = value.slice(colon + 1);
  if (colon < 0 || !rest) return null;
  if (kind === "from" || kind === "branch") return { kind, branch: rest };
  if (kind === "adopt") return { kind, path: rest };
  return null;
}

/** A repository an agent can have its own worktree of: one with commits. */
export function repoReady(status: RepoStatus | null): boolean {
  return status !== null && status.is_repo && status.has_commits;
}

/** Asks the user about a repository's own programs; resolves null when the question was closed. */
export type TrustAsk = (question: string) => Promise<boolean | null>;

/** Resolves true once the host has an answer for the repository (asking the user when it has
 *  none), false when the user closed the question without one. Throws the host's refusal. */
export async function settleTrust(
  host: Pick<StartAgentHost, "gitTrustCheck" | "gitTrustSet">,
  path: string,
  ask: TrustAsk,
): Promise<boolean> {
  const known = await host.gitTrustCheck(path);
  if (known.question === null || known.trusted !== null) return true;
  const trusted = await ask(known.question);
  if (trusted === null) return false;
  await host.gitTrustSet(path, trusted);
  return true;
}

/** Sets git up in a folder once its programs are settled; null when the user closed the question. */
export async function setUpGit(
  host: Pick<StartAgentHost, "gitTrustCheck" | "gitTrustSet" | "initRepo">,
  folder: string,
  ask: TrustAsk,
): Promise<HostResult<RepoStatus> | null> {
  let settled: boolean;
  try {
    settled = await settleTrust(host, folder, ask);
  } catch (error) {
    return { ok: false, error: errorText(error) };
  }
  return settled ? attempt(host.initRepo(folder)) : null;
}

/** What the dialog's fields ask for. */
export interface NewAgentRequest {
  provider: string;
  /** The agent's handle, "claude-code#2": its worktree and branch are named after it. */
  agent: string;
  task: string;
  /** The assignment as the agent's record keeps it (the example when left blank). */
  assignment: string;
  command: string;
  folder: string;
  /** The arguments that hand over the first instruction; empty: none. */
  firstArgs: string[];
  ownWorktree: boolean;
  /** The host's answer about `folder`, or null when there is none for it (yet). */
  status: RepoStatus | null;
  /** Ask about the folder before starting: the worktree box shown came from another folder. */
  recheck: boolean;
  /** The "Start from" list's value, and whether the list offered anything. */
  startFrom: string;
  offered: boolean;
  /** Start in the worktree without using the project file (after it could not be used). */
  plainly: boolean;
}

/** How the dialog learns of the steps: busy while the host works, the trust question, and
 *  whether the folder field still holds the folder asked about. */
export interface StartSteps {
  busy(on: boolean): void;
  askTrust: TrustAsk;
  stillAsked(): boolean;
}

export type StartOutcome =
  /** The agent is added and launching; `held`: why the project's setup was not run. */
  | { kind: "started"; id: string; text: string; held?: string }
  /** Nothing done: the folder changed meanwhile, or the trust question was closed. */
  | { kind: "stopped" }
  | { kind: "failed"; error: string }
  /** The worktree is made but its project file could not be used; the user chooses. */
  | { kind: "unprepared"; worktree: Worktree; text: string };

type Placed = Pick<LiveSession, "command" | "cwd" | "worktree" | "env" | "setup">;

/** One dialog's starts. It remembers the worktree an earlier press made, so a second press (Start
 *  anyway) uses it rather than making another. */
export class NewAgentStart {
  private made: { root: string; agent: string; start: string; worktree: Worktree } | null = null;

  constructor(
    private host: StartAgentHost,
    private store: WorkspaceStore,
    private sessions: SessionClient,
  ) {}

  /** A fresh dialog: no worktree from an earlier press. */
  reset(): void {
    this.made = null;
  }

  async start(request: NewAgentRequest, steps: StartSteps): Promise<StartOutcome> {
    const id = `live-${Date.now().toString(36)}`;
    let status = request.status;
    if (request.recheck) {
      steps.busy(true);
      const answer = await attempt(this.host.repoStatus(request.folder));
      steps.busy(false);
      if (!answer.ok) warnFailed(`check ${request.folder} before starting`, answer.error);
      status = answer.ok ? answer.value : null;
      if (!steps.stillAsked()) return { kind: "stopped" };
    }
    let live: Placed = { command: request.command, cwd: request.folder };
    let held: string | undefined;
    if (repoReady(status) && request.ownWorktree && status?.root) {
      steps.busy(true);
      try {
        const placed = await this.place(request, status.root, steps.askTrust);
        if (placed.kind !== "placed") return placed;
        live = placed.live;
        held = placed.held;
      } finally {
        steps.busy(false);
      }
    }
    const added = addAndLaunch(this.host, this.store, this.sessions, id, request, live);
    return { kind: "started", id, text: added, ...(held ? { held } : {}) };
  }

  /** The agent's worktree: made, or adopted, and prepared unless adopted or started plainly. */
  private async place(
    request: NewAgentRequest,
    root: string,
    ask: TrustAsk,
  ): Promise<{ kind: "placed"; live: Placed; held?: string } | Exclude<StartOutcome, { kind: "started" }>> {
    const choice = request.offered ? startChoice(request.startFrom) : null;
    const made = this.made;
    let worktree =
      made?.root === root && made.agent === request.agent && made.start === request.startFrom
        ? made.worktree
        : undefined;
    try {
      // Only making a worktree changes the repository; one made by an earlier press, or one
      // adopted as it is, needs no answer.
      if (!worktree && choice?.kind !== "adopt" && !(await settleTrust(this.host, root, ask)))
        return { kind: "stopped" };
      if (choice?.kind === "adopt") worktree = await this.host.adoptWorktree(root, choice.path);
      else
        worktree ??= await this.host.createWorktree(
          root,
          request.agent,
          choice?.kind === "branch" ? { branch: choice.branch } : choice ? { from: choice.branch } : {},
        );
      this.made = { root, agent: request.agent, start: request.startFrom, worktree };
    } catch (error) {
      return { kind: "failed", error: `Could not create the worktree: ${errorText(error)}` };
    }
    const live: Placed = { command: request.command, cwd: worktree.path, worktree };
    // An adopted worktree is taken as it is: nothing copied into it, no setup run again.
    if (request.plainly || choice?.kind === "adopt") return { kind: "placed", live };
    const prepared = await attempt(this.host.prepareWorktree(root, worktree.path, request.agent));
    if (!prepared.ok) return { kind: "unprepared", worktree, text: prepared.error };
    const { env, setup, held } = prepared.value;
    return {
      kind: "placed",
      live: { ...live, env, ...(setup.length ? { setup } : {}) },
      ...(held ? { held } : {}),
    };
  }
}

/** Adds the agent to the store and launches it; answers the line that says so. */
function addAndLaunch(
  host: LaunchHost,
  store: WorkspaceStore,
  sessions: SessionClient,
  id: string,
  request: NewAgentRequest,
  placed: Placed,
): string {
  const live = request.firstArgs.length ? { ...placed, firstArgs: request.firstArgs } : placed;
  store.dispatch({
    type: "addAgent",
    id,
    provider: request.provider,
    task: request.task,
    assignment: request.assignment,
    live,
  });
  const added = store.getState().agents.find((a) => a.id === id);
  if (added) void launchAgent(host, store.getState().projectDir, added, store.dispatch, false, sessions);
  return live.worktree
    ? `Starting ${live.command} on branch ${live.worktree.branch}`
    : `Starting ${live.command} in a real terminal`;
}
