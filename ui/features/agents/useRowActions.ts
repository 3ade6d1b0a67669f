import { useMemo, useRef } from "react";
import type { Agent } from "../../state/model";
import type { Dispatch } from "../../state/reducer";
import { host } from "../../host/commands";
import { hostLauncher } from "../../state/hostState";
import { useDispatch, useWorkspaceStore } from "../../state/store";
import type { RowActions } from "./AgentRow";
import { startAgentSession, stopAgentSession } from "./session";

/** Row callbacks that keep their identity across renders, so memoized rows are not redrawn. */
export function useRowActions(onOpen: (agent: Agent) => void, onConfigure: (agent: Agent) => void): RowActions {
  const dispatch = useDispatch();
  const store = useWorkspaceStore();
  const latest = useRef({ onOpen, onConfigure });
  latest.current = { onOpen, onConfigure };
  return useMemo(
    () => ({
      select: (agent) => dispatch({ type: "selectAgent", id: agent.id }),
      open: (agent) => latest.current.onOpen(agent),
      stop: (agent) => stopAgentSession(agent),
      restart: (agent) => void startAgent(store.getState().projectDir, agent, dispatch, false),
      resume: (agent) => void startAgent(store.getState().projectDir, agent, dispatch, true),
      configure: (agent) => latest.current.onConfigure(agent),
    }),
    [dispatch, store],
  );
}

/** Starts an agent through the host, which knows how to put its program back in its own session. */
export function startAgent(project: string, agent: Agent, dispatch: Dispatch, resume: boolean): Promise<void> {
  const launcher = project ? hostLauncher(host, project, agent) : undefined;
  return startAgentSession(agent, dispatch, undefined, { launcher, resume });
}
