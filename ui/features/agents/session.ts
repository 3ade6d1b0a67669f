// Starting and stopping an agent's terminal session. Both are shared by the new agent dialog, the
// agent rows, the Agents page and the session settings.
import { errorText } from "../../host/bridge";
import type { Agent, LiveSession } from "../../state/model";
import type { Dispatch } from "../../state/reducer";
import { sessions, type SessionClient } from "../../host/sessionClient";

export const SESSION_COLS = 120;
export const SESSION_ROWS = 32;

type Client = Pick<SessionClient, "spawn" | "kill" | "exitCode" | "forget">;

/** What a start needs: the agent's id and its live session record. */
export type Startable = Pick<Agent, "id"> & { live?: LiveSession };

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
  client: Client = sessions,
): Promise<void> {
  const live = agent.live;
  if (!live || live.running || pending.has(agent.id)) return;
  const sessionId = sessionIdFor(agent.id);
  const entry = { stop: false };
  pending.set(agent.id, entry);
  try {
    await client.spawn(sessionId, live.command, live.cwd, SESSION_COLS, SESSION_ROWS, []);
  } catch (error) {
    pending.delete(agent.id);
    dispatch({ type: "liveFailed", id: agent.id, error: errorText(error) });
    return;
  }
  pending.delete(agent.id);
  dispatch({ type: "liveStarted", id: agent.id, sessionId });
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
export function stopAgentSession(agent: Startable, client: Client = sessions): void {
  const starting = pending.get(agent.id);
  if (starting) {
    starting.stop = true;
    return;
  }
  if (agent.live?.running) client.kill(agent.live.sessionId);
}

/** Frees the output kept of a removed agent's session; call after its stop and removal. */
export function forgetAgentSession(agent: Startable, client: Pick<SessionClient, "forget"> = sessions): void {
  if (agent.live?.sessionId) client.forget(agent.live.sessionId);
}
