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

/** The line between a session's earlier output and its resumed output. */
export function restartDivider(at: Date): string {
  const time = at.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
  return `\r\n\x1b[0m\x1b[2m──── restarted ${time} ────\x1b[0m\r\n`;
}
