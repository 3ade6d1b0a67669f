// The agents' terminal sessions: started, attached, failed, their lines and status, their end.
import { displayName, type Agent, type WorkspaceState } from "../model";
import type { Action } from "./actions";
import { endPhrase, replaceAgent, withNote } from "./notes";

export const SESSION_ACTIONS = [
  "liveStarted",
  "liveAttached",
  "liveFailed",
  "liveLine",
  "liveStatus",
  "liveExited",
] as const;
export type SessionAction = Extract<Action, { type: (typeof SESSION_ACTIONS)[number] }>;

export function reduceSessions(state: WorkspaceState, action: SessionAction, now: number): WorkspaceState {
  switch (action.type) {
    case "liveStarted": {
      const index = state.agents.findIndex((a) => a.id === action.id);
      const agent = state.agents[index];
      if (!agent?.live) return state;
      // A new session starts without the last one's end or the host's word on it; setup and the
      // first instruction belong to the first start, so a restart must not repeat them.
      const {
        exitCode: _ended,
        reported: _r,
        reason: _why,
        workingSince: _since,
        setup: _setup,
        firstArgs: _first,
        ...live
      } = agent.live;
      const { restored: _restored, ...rest } = agent;
      const started: Agent = {
        ...rest,
        status: "working",
        lastActiveAt: now,
        live: { ...live, sessionId: action.sessionId, running: true, lastLine: "running" },
      };
      return withNote(replaceAgent(state, index, started), agent.id, now, {
        logs: [{ kind: "ok", text: `${live.command} is running in a real terminal` }],
        event: { level: "info", text: `${displayName(agent)} started ${live.command}`, agentId: agent.id },
      });
    }

    case "liveAttached": {
      // A session the host kept running while no page showed it (a reload, a second tab): the
      // agent takes it up as it is, without a start of its own.
      const index = state.agents.findIndex((a) => a.id === action.id);
      const agent = state.agents[index];
      if (!agent?.live || (agent.live.running && agent.live.sessionId === action.sessionId)) return state;
      const { exitCode: _ended, workingSince: _since, setup: _setup, firstArgs: _first, ...live } = agent.live;
      const { restored: _restored, ...rest } = agent;
      const report = action.report;
      const attached: Agent = {
        ...rest,
        status: report?.status ?? "working",
        live: {
          ...live,
          sessionId: action.sessionId,
          running: true,
          reported: report !== null,
          ...(report ? { reason: report.reason } : {}),
          lastLine: report?.summary || report?.reason || "running",
          ...(report?.status === "working" ? { workingSince: now } : {}),
        },
      };
      return replaceAgent(state, index, attached);
    }

    case "liveFailed": {
      const index = state.agents.findIndex((a) => a.id === action.id);
      const agent = state.agents[index];
      if (!agent?.live) return state;
      const failed: Agent = {
        ...agent,
        status: "error",
        live: { ...agent.live, running: false, lastLine: action.error },
      };
      return withNote(replaceAgent(state, index, failed), agent.id, now, {
        logs: [{ kind: "err", text: action.error }],
        event: { level: "error", text: `${displayName(agent)} could not start: ${action.error}`, agentId: agent.id },
      });
    }

    case "liveLine": {
      const index = state.agents.findIndex((a) => a.live?.sessionId === action.sessionId);
      const agent = state.agents[index];
      // Once the host reports on a session its summary is the line; the guess from bytes is not.
      if (!agent || !agent.live.running || agent.live.reported || agent.live.lastLine === action.text) return state;
      return replaceAgent(state, index, {
        ...agent,
        lastActiveAt: now,
        live: { ...agent.live, lastLine: action.text },
      });
    }

    case "liveStatus": {
      const index = state.agents.findIndex((a) => a.live?.sessionId === action.sessionId);
      const agent = state.agents[index];
      if (!agent || !agent.live.running) return state;
      const { status, reason } = action;
      const live = agent.live;
      // An empty summary keeps the host's last line rather than blanking the row; the page's own
      // placeholder or guess from bytes is not worth keeping once the host speaks.
      const lastLine = action.summary || reason || (live.reported ? live.lastLine : "");
      if (live.reported && agent.status === status && live.reason === reason && live.lastLine === lastLine)
        return state;
      const { workingSince: _since, ...rest } = live;
      const since =
        status !== "working" ? undefined : agent.status === "working" && live.reported ? live.workingSince : now;
      const next: Agent = {
        ...agent,
        status,
        lastActiveAt: now,
        live: { ...rest, reported: true, reason, lastLine, ...(since !== undefined ? { workingSince: since } : {}) },
      };
      return replaceAgent(state, index, next);
    }

    case "liveExited": {
      const index = state.agents.findIndex((a) => a.live?.sessionId === action.sessionId);
      const agent = state.agents[index];
      // Only a running session can end; a repeated end must not be logged twice.
      if (!agent || !agent.live.running) return state;
      const { workingSince: _was, ...kept } = agent.live;
      if (action.lost) {
        // Its host went away with it (a crash, a restart): listed as from the last run, resumable.
        const lost: Agent = {
          ...agent,
          status: "idle",
          restored: true,
          live: { ...kept, running: false, lastLine: "stopped with the last run" },
        };
        return withNote(replaceAgent(state, index, lost), agent.id, now, {
          logs: [{ kind: "warn", text: `${agent.live.command} ended with its host` }],
          event: { level: "warn", text: `${displayName(agent)} ended with its host`, agentId: agent.id },
        });
      }
      const stopped = action.stopped === true;
      const { code } = action;
      const phrase = endPhrase(code, stopped);
      const calm = stopped || code === 0;
      const { workingSince: _since, ...live } = agent.live;
      const ended: Agent = {
        ...agent,
        status: stopped ? "idle" : code === 0 ? "completed" : "error",
        live: {
          ...live,
          running: false,
          exitCode: code,
          lastLine: stopped ? "stopped by you" : agent.live.lastLine,
        },
      };
      return withNote(replaceAgent(state, index, ended), agent.id, now, {
        logs: [{ kind: calm ? "sys" : "warn", text: `${agent.live.command} ${phrase}` }],
        event: { level: calm ? "info" : "warn", text: `${displayName(agent)} session ${phrase}`, agentId: agent.id },
      });
    }
  }
}
