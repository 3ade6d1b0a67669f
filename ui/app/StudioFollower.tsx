import { useEffect, useRef } from "react";
import { useHost } from "../state/hostContext";
import { useDispatch, useSelector } from "../state/store";
import { usePageTools } from "../state/pageTools";
import type { Agent } from "../state/model";

/** Keeps Studio sync and the project's checks in step with the workspace: learns each project's
 *  Rojo set-up, logs server output to the agents, runs the checks when an agent's turn ends, and
 *  ends an agent's servers and check run when its session ends or it is removed. */
export function StudioFollower() {
  const { studio, checks } = usePageTools();
  const host = useHost();
  const dispatch = useDispatch();
  const projectDir = useSelector((s) => s.projectDir);
  const agents = useSelector((s) => s.agents);
  const seen = useRef(new Map<string, boolean>());
  const latest = useRef(agents);
  latest.current = agents;

  useEffect(() => {
    studio.useDispatch(dispatch);
    checks.useDispatch(dispatch);
  }, [dispatch, studio, checks]);
  useEffect(() => void studio.load(projectDir), [studio, projectDir]);

  useEffect(() => {
    const now = new Map(agents.map((a: Agent) => [a.id, a.live.running]));
    for (const [id, wasRunning] of seen.current) {
      const running = now.get(id);
      if (running === undefined) {
        studio.stopAll(id);
        checks.forget(id);
      } else if (wasRunning && !running) {
        studio.stopAll(id);
        checks.end(id);
      }
    }
    seen.current = now;
  }, [agents, studio, checks]);

  // A turn has ended when the session goes from working to idle.
  useEffect(() => {
    const last = new Map<string, string>();
    return host.onPtyStatus((payload) => {
      if (!payload || typeof payload.id !== "string" || typeof payload.status !== "string") return;
      const before = last.get(payload.id);
      last.set(payload.id, payload.status);
      if (before !== "working" || payload.status !== "idle") return;
      const agent = latest.current.find((a) => a.live.sessionId === payload.id);
      if (agent?.live.running) void checks.run(agent.id, agent.live.cwd);
    });
  }, [host, checks]);

  return null;
}
