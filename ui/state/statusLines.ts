// Turns session activity into at most one status-line update per session every 400 ms, and hands
// the host's status reports and session ends to the store.
import type { SessionClient } from "../host/sessionClient";
import type { Dispatch } from "./reducer";
import type { Unlisten } from "../host/bridge";

export const STATUS_LINE_MS = 400;

type SessionEvents = Pick<
  SessionClient,
  "onActivity" | "onExit" | "onStatus" | "extractLastLine" | "wasStopped" | "wasLost"
>;

/** Subscribes the store to session activity and ends; returns the teardown. */
export function followSessions(client: SessionEvents, dispatch: Dispatch): Unlisten {
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  const stopActivity = client.onActivity((sessionId) => {
    if (timers.has(sessionId)) return;
    timers.set(
      sessionId,
      setTimeout(() => {
        timers.delete(sessionId);
        // Read at firing time so the line reflects everything received until now.
        dispatch({ type: "liveLine", sessionId, text: client.extractLastLine(sessionId) });
      }, STATUS_LINE_MS),
    );
  });
  const stopStatus = client.onStatus((sessionId, report) => dispatch({ type: "liveStatus", sessionId, ...report }));
  const stopExit = client.onExit((sessionId, code) => {
    dispatch({
      type: "liveExited",
      sessionId,
      code,
      stopped: client.wasStopped(sessionId),
      lost: client.wasLost(sessionId),
    });
  });
  return () => {
    stopActivity();
    stopStatus();
    stopExit();
    for (const timer of timers.values()) clearTimeout(timer);
    timers.clear();
  };
}
