// Reviewing an agent's worktree and bringing its work in: the branch it merges into, the review,
// and the acts on it (commit, discard, merge, push, pull request, a message to the agent). Each act
// answers the notice the review shows; a refusal carries the host's own text. Nothing here draws.
import { errorText, isDesktop } from "../host/bridge";
import type { HostCommands, MergeMethod, Review } from "../host/commands";
import { attempt, type HostResult } from "../host/result";
import type { SessionClient } from "../host/sessionClient";
import { handle, type Agent, type Worktree } from "../state/model";
import { pasteModeOf } from "../state/pasteMode";
import { bracketedPasteInOutput, terminalInput } from "./terminalInput";

export type ReviewHost = Pick<
  HostCommands,
  "repoStatus" | "review" | "commit" | "discard" | "merge" | "push" | "pullRequest" | "openUrl"
>;

export interface ActNotice {
  tone: "ok" | "err";
  text: string;
}

/** What an act leaves: its notice, and for a merge the files in conflict (empty once merged). */
export interface ActOutcome {
  notice: ActNotice;
  conflicts?: string[];
}

// The host's refusal to merge a worktree that still has uncommitted files.
const UNCOMMITTED = /^the agent's worktree has uncommitted changes/;

/** The refusal asks for a commit first (and there is something to commit). */
export function needsCommitFirst(notice: ActNotice | null, uncommittedFiles: number): boolean {
  return notice?.tone === "err" && UNCOMMITTED.test(notice.text) && uncommittedFiles > 0;
}

/** The branch the main checkout has out, which the agent's branch is reviewed against. */
export async function reviewBase(host: Pick<ReviewHost, "repoStatus">, repo: string): Promise<HostResult<string>> {
  const status = await attempt(host.repoStatus(repo));
  if (!status.ok) return status;
  return status.value.branch
    ? { ok: true, value: status.value.branch }
    : { ok: false, error: `${repo} has no branch checked out to merge into` };
}

export function readReview(host: Pick<ReviewHost, "review">, path: string, base: string): Promise<HostResult<Review>> {
  return attempt(host.review(path, base));
}

/** Runs an act; a throw becomes an error notice with the host's text. */
async function act(run: () => Promise<ActOutcome>): Promise<ActOutcome> {
  try {
    return await run();
  } catch (error) {
    return { notice: { tone: "err", text: errorText(error) } };
  }
}

export function commitChanges(host: Pick<ReviewHost, "commit">, path: string, message: string, files?: string[]) {
  return act(async () => {
    const answer = await host.commit(path, message, files);
    return { notice: { tone: "ok", text: answer.text || `Committed ${answer.commit.slice(0, 7)}` } };
  });
}

export function discardChange(
  host: Pick<ReviewHost, "discard">,
  path: string,
  file: { path: string; old_path?: string | null },
) {
  return act(async () => {
    await host.discard(path, file.path, file.old_path);
    return { notice: { tone: "ok", text: `Discarded the changes to ${file.path}` } };
  });
}

export function mergeBranch(
  host: Pick<ReviewHost, "merge">,
  worktree: Worktree,
  branch: string | null | undefined,
  base: string | null,
  method: MergeMethod,
) {
  return act(async () => {
    if (!base || !branch) throw new Error("the agent's worktree has no branch to merge");
    const answer = await host.merge({ repo: worktree.repo, path: worktree.path, branch, base, method });
    return {
      notice: { tone: answer.merged ? "ok" : "err", text: answer.text },
      conflicts: answer.merged ? [] : answer.conflicts,
    };
  });
}

export function pushBranch(host: Pick<ReviewHost, "push">, path: string) {
  return act(async () => {
    const answer = await host.push(path);
    return { notice: { tone: "ok", text: answer.text || `Pushed ${answer.branch} to ${answer.remote}` } };
  });
}

/** Opens (or shows the existing) pull request; null when there is no base to open it against. */
export function openPullRequest(
  host: Pick<ReviewHost, "pullRequest" | "openUrl">,
  path: string,
  base: string,
  title: string,
) {
  return act(async () => {
    const answer = await host.pullRequest(path, base, title || undefined);
    if (!answer.created) await openUrl(host, answer.url);
    return { notice: { tone: "ok", text: answer.text || answer.url } };
  });
}

async function openUrl(host: Pick<ReviewHost, "openUrl">, url: string): Promise<void> {
  if (!/^https?:\/\//i.test(url)) throw new Error(`not a web address: ${url}`);
  // The desktop window opens links in the system's browser; a served page is already in one.
  if (isDesktop()) await host.openUrl(url);
  else window.open(url, "_blank", "noopener,noreferrer");
}

/** Types a message into the agent's terminal as one paste, so it arrives as one prompt; answers
 *  why not when it cannot. */
export function sendToAgent(
  agent: Agent,
  message: string,
  client: Pick<SessionClient, "buffer" | "write">,
): string | null {
  const { sessionId, running } = agent.live;
  if (!sessionId || !running) return `${handle(agent)} is not running: start its session first`;
  const bracketed = pasteModeOf(sessionId) ?? bracketedPasteInOutput(client.buffer(sessionId));
  client.write(sessionId, terminalInput(message, bracketed));
  return null;
}

/** The notice a message to the agent leaves. */
export function toldNotice(agent: Agent, refusal: string | null): ActNotice {
  return refusal ? { tone: "err", text: refusal } : { tone: "ok", text: `Sent to ${handle(agent)}` };
}
