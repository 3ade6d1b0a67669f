// Starting and stopping an agent's terminal session. Both are shared by the new agent dialog, the
// agent rows, the Agents page and the session settings.
import { errorText } from "../host/bridge";
import { warnFailed } from "../host/result";
import type { Agent, LiveSession } from "../state/model";
import type { Dispatch } from "../state/reducer";
import type { SessionClient } from "../host/sessionClient";
import { terminalSize } from "../state/terminalSize";

export const SESSION_COLS = 120;
export const SESSION_ROWS = 32;

type Client = Pick<SessionClient, "spawn" | "kill" | "exitCode" | "forget" | "lastStatus">;

/** What a start needs: the agent's id and its live session record. */
export type Startable = Pick<Agent, "id"> & { live?: LiveSession };

/** The arguments that start (or resume) the agent's program in its own session. */
export type Launcher = (resume: boolean) => Promise<string[]>;

export interface StartOptions {
  /** Without one the program starts plainly. */
  launcher?: Launcher;
  resume?: boolean;
  /** The output of earlier runs to show before the new session's. */
  earlier?: () => Promise<string>;
  /** Keep the output across runs under the agent's id. */
  keep?: boolean;
}

let counter = 0;

// Agents whose spawn has not been answered yet; the record still reads as not running then, so
// without this a second Restart would start a second session for the same agent. The value says
// whether a stop arrived meanwhile.
const pending = new Map<string, { stop: boolean }>();

export function sessionIdFor(agentId: string, now = Date.now()): string {
  counter += 1;
  return `${agentId}-${now.toString(36)}-${counter}`;
}

export function startPending(agentId: string): boolean {
  return pending.has(agentId);
}

/** Starts the agent's session unless it runs or is being started; resolves once the host answered. */
export async function startAgentSession(
  agent: Startable,
  dispatch: Dispatch,
  client: Client,
  options: StartOptions = {},
): Promise<void> {
  const live = agent.live;
  if (!live || live.running || pending.has(agent.id)) return;
  const sessionId = sessionIdFor(agent.id);
  const entry = { stop: false };
  pending.set(agent.id, entry);
  try {
    const launched = options.launcher ? await options.launcher(options.resume === true) : [];
    // The first instruction belongs to a fresh conversation; a resumed one already has it.
    const args = options.resume ? launched : [...launched, ...(live.firstArgs ?? [])];
    const earlier = options.earlier
      ? await options.earlier().catch((error) => {
          warnFailed(`read the earlier output of ${agent.id}`, error);
          return "";
        })
      : "";
    const { cols, rows } = terminalSize({ cols: SESSION_COLS, rows: SESSION_ROWS });
    await client.spawn(sessionId, live.command, live.cwd, cols, rows, args, {
      earlier,
      ...(options.keep ? { keep: agent.id } : {}),
      agent: agent.id,
      ...(live.env ? { env: live.env } : {}),
      ...(live.setup?.length ? { setup: live.setup } : {}),
    });
  } catch (error) {
    pending.delete(agent.id);
    dispatch({ type: "liveFailed", id: agent.id, error: errorText(error) });
    return;
  }
  pending.delete(agent.id);
  dispatch({ type: "liveStarted", id: agent.id, sessionId });
  // A report that came before the start was answered found no agent with this session yet.
  const report = client.lastStatus(sessionId);
  if (report) dispatch({ type: "liveStatus", sessionId, ...report });
  // The agent now shows the new session; the ended one's output would otherwise be kept for good.
  if (live.sessionId) client.forget(live.sessionId);
  // The program may have ended before its agent knew the session id.
  const code = client.exitCode(sessionId);
  if (code !== undefined) dispatch({ type: "liveExited", sessionId, code });
  // A stop (or a close of the agent) while the start was pending must not leave the session
  // running with nobody to end it.
  else if (entry.stop) client.kill(sessionId);
}

/** Ends the agent's session if it runs, or as soon as a pending start has it. */
export function stopAgentSession(agent: Startable, client: Client): void {
  const starting = pending.get(agent.id);
  if (starting) {
    starting.stop = true;
    return;
  }
  if (agent.live?.running) client.kill(agent.live.sessionId);
}

/** Frees the output kept of a removed agent's session; call after its stop and removal. */
export function forgetAgentSession(agent: Startable, client: Pick<SessionClient, "forget">): void {
  if (agent.live?.sessionId) client.forget(agent.live.sessionId);
}
