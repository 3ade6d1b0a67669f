import { useEffect, useRef } from "react";
import { useDispatch, useSelector } from "../state/store";
import { studio } from "../state/studio";
import type { Agent } from "../state/model";

/** Keeps Studio sync in step with the workspace: learns each project's Rojo set-up, logs server
 *  output to the agents, and ends an agent's servers when its session ends or it is removed. */
export function StudioFollower() {
  const dispatch = useDispatch();
  const projectDir = useSelector((s) => s.projectDir);
  const agents = useSelector((s) => s.agents);
  const seen = useRef(new Map<string, boolean>());

  useEffect(() => studio.useDispatch(dispatch), [dispatch]);
  useEffect(() => void studio.load(projectDir), [projectDir]);

  useEffect(() => {
    const now = new Map(agents.map((a: Agent) => [a.id, a.live.running]));
    for (const [id, wasRunning] of seen.current) {
      const running = now.get(id);
      if (running === undefined || (wasRunning && !running)) studio.stopAll(id);
    }
    seen.current = now;
  }, [agents]);

  return null;
}
