import { useMemo, useRef } from "react";
import type { Agent } from "../../state/model";
import { useDispatch } from "../../state/store";
import type { RowActions } from "./AgentRow";
import { startAgentSession, stopAgentSession } from "./session";

/** Row callbacks that keep their identity across renders, so memoized rows are not redrawn. */
export function useRowActions(onOpen: (agent: Agent) => void, onConfigure: (agent: Agent) => void): RowActions {
  const dispatch = useDispatch();
  const latest = useRef({ onOpen, onConfigure });
  latest.current = { onOpen, onConfigure };
  return useMemo(
    () => ({
      select: (agent) => dispatch({ type: "selectAgent", id: agent.id }),
      open: (agent) => latest.current.onOpen(agent),
      stop: (agent) => stopAgentSession(agent),
      restart: (agent) => void startAgentSession(agent, dispatch),
      configure: (agent) => latest.current.onConfigure(agent),
    }),
    [dispatch],
  );
}
