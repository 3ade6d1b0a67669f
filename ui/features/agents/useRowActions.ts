import { useMemo, useRef } from "react";
import type { Agent } from "../../state/model";
import type { Dispatch } from "../../state/reducer";
import { host } from "../../host/commands";
import { hostLauncher } from "../../state/hostState";
import { useDispatch, useWorkspaceStore } from "../../state/store";
import type { RowActions } from "./AgentRow";
import { startAgentSession, stopAgentSession } from "./session";
import { checks } from "../../state/checks";

/** Row callbacks that keep their identity across renders, so memoized rows are not redrawn. */
export function useRowActions(
  onOpen: (agent: Agent) => void,
  onConfigure: (agent: Agent) => void,
  onReview: (agent: Agent) => void = () => undefined,
): RowActions {
  const dispatch = useDispatch();
  const store = useWorkspaceStore();
  const latest = useRef({ onOpen, onConfigure, onReview });
  latest.current = { onOpen, onConfigure, onReview };
  return useMemo(
    () => ({
      select: (agent) => dispatch({ type: "selectAgent", id: agent.id }),
      open: (agent) => latest.current.onOpen(agent),
      stop: (agent) => stopAgentSession(agent),
      restart: (agent) => void startAgent(store.getState().projectDir, agent, dispatch, false),
      resume: (agent) => void startAgent(store.getState().projectDir, agent, dispatch, true),
      configure: (agent) => latest.current.onConfigure(agent),
      review: (agent) => {
        dispatch({ type: "selectAgent", id: agent.id });
        latest.current.onReview(agent);
      },
      runChecks: (agent) => void checks.run(agent.id, agent.live.cwd),
    }),
    [dispatch, store],
  );
}

/** Starts an agent through the host, which knows how to put its program back in its own session. */
export function startAgent(project: string, agent: Agent, dispatch: Dispatch, resume: boolean): Promise<void> {
  const launcher = project ? hostLauncher(host, project, agent) : undefined;
  // A session resumed after a restart shows what the agent printed before it, under a divider.
  const earlier =
    resume && agent.restored
      ? async () => {
          const text = await host.scrollbackRead(agent.id);
          return typeof text === "string" && text !== "" ? text + restartDivider(new Date()) : "";
        }
      : undefined;
  return startAgentSession(agent, dispatch, undefined, { launcher, resume, earlier, keep: true });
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
