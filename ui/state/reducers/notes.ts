// What the area reducers share: the log and event notes an action leaves, and replacing one agent.
import type { Agent, EventLevel, LogKind, LogRecord, WorkspaceState } from "../model";

export const LOG_LIMIT = 900;

// Log and event ids share one counter so they are unique across both lists.
let recordCounter = 0;
function nextRecordId(): number {
  return ++recordCounter;
}

interface Note {
  logs?: { kind: LogKind; text: string }[];
  event?: { level: EventLevel; text: string; agentId?: string };
}

/** Appends log records (keeping the newest LOG_LIMIT) and an event, stamped with `now`. */
export function withNote(state: WorkspaceState, agentId: string, now: number, note: Note): WorkspaceState {
  let { logs, events } = state;
  if (note.logs?.length) {
    const added: LogRecord[] = note.logs.map((l) => ({ id: nextRecordId(), agentId, ts: now, ...l }));
    logs = [...logs, ...added];
    if (logs.length > LOG_LIMIT) logs = logs.slice(logs.length - LOG_LIMIT);
  }
  if (note.event) {
    const { level, text, agentId: about } = note.event;
    events = [
      ...events,
      { id: nextRecordId(), ts: now, level, text, ...(about !== undefined ? { agentId: about } : {}) },
    ];
  }
  return { ...state, logs, events };
}

export function replaceAgent(state: WorkspaceState, index: number, agent: Agent): WorkspaceState {
  const agents = state.agents.slice();
  agents[index] = agent;
  return { ...state, agents };
}

export function endPhrase(code: number | null, stopped: boolean): string {
  if (stopped) return "stopped by you";
  return code === null ? "exited" : `exited with code ${code}`;
}
