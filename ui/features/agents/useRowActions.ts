import { useMemo, useRef } from "react";
import type { Agent } from "../../state/model";
import { useDispatch } from "../../state/store";
import type { RowActions } from "./AgentRow";
import { useWorkflows } from "../../workflows/pageWorkflows";
import { usePageTools } from "../../state/pageTools";

/** Row callbacks that keep their identity across renders, so memoized rows are not redrawn. */
export function useRowActions(
  onOpen: (agent: Agent) => void,
  onConfigure: (agent: Agent) => void,
  onReview: (agent: Agent) => void = () => undefined,
): RowActions {
  const dispatch = useDispatch();
  const workflows = useWorkflows();
  const { checks } = usePageTools();
  const latest = useRef({ onOpen, onConfigure, onReview });
  latest.current = { onOpen, onConfigure, onReview };
  return useMemo(
    () => ({
      select: (agent) => dispatch({ type: "selectAgent", id: agent.id }),
      open: (agent) => latest.current.onOpen(agent),
      stop: (agent) => workflows.stop(agent),
      restart: (agent) => void workflows.launch(agent, false),
      resume: (agent) => void workflows.launch(agent, true),
      configure: (agent) => latest.current.onConfigure(agent),
      review: (agent) => {
        dispatch({ type: "selectAgent", id: agent.id });
        latest.current.onReview(agent);
      },
      runChecks: (agent) => void checks.run(agent.id, agent.live.cwd),
    }),
    [dispatch, workflows, checks],
  );
}
