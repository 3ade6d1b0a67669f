// Starting an agent the page already lists: a restart in a new session, or a resume of its own
// conversation, through the host, which knows how to put its program back in its own session.
import type { HostCommands } from "../host/commands";
import { warnFailed } from "../host/result";
import type { Agent } from "../state/model";
import type { Dispatch } from "../state/reducer";
import { hostLauncher } from "../state/hostState";
import type { SessionClient } from "../host/sessionClient";
import { startAgentSession } from "./agentSession";

export type LaunchHost = Pick<HostCommands, "agentsSave" | "agentLaunch" | "scrollbackRead">;

/** Starts the agent (resumed when `resume`); a failure shows on the agent's row as "could not start". */
export function launchAgent(
  host: LaunchHost,
  project: string,
  agent: Agent,
  dispatch: Dispatch,
  resume: boolean,
  sessions: SessionClient,
): Promise<void> {
  const launcher = project ? hostLauncher(host, project, agent) : undefined;
  // A session resumed after a restart shows what the agent printed before it, under a divider.
  const earlier =
    resume && agent.restored
      ? async () => {
          try {
            const text = await host.scrollbackRead(agent.id);
            return typeof text === "string" && text !== "" ? text + restartDivider(new Date()) : "";
          } catch (error) {
            warnFailed(`read the earlier output of ${agent.id}`, error);
            return "";
          }
        }
      : undefined;
  return startAgentSession(agent, dispatch, sessions, { launcher, resume, earlier, keep: true });
}

/** After an update's restart the page resumes, by itself, the agents the restart ended. */
export function resumeAgents(
  host: LaunchHost,
  project: string,
  agents: Agent[],
  dispatch: Dispatch,
  sessions: SessionClient,
): void {
  for (const agent of agents) void launchAgent(host, project, agent, dispatch, true, sessions);
}

// Modes the ended program may have left on that make the terminal send input of its own: focus
// and mouse reports, bracketed paste. The new program turns on what it wants; until then a click
// must not type "^[[I" into it. Also back from the alternate screen, with the cursor shown.
const LEFT_MODES_OFF = "\x1b[?1004l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?2004l\x1b[?1049l\x1b[?25h";

/** The line between a session's earlier output and its resumed output. */
export function restartDivider(at: Date): string {
  const time = at.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
  return `${LEFT_MODES_OFF}\r\n\x1b[0m\x1b[2m──── restarted ${time} ────\x1b[0m\r\n`;
}
