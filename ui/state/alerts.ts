// When an agent's change of status is worth telling the user about, and how: the rules alone, free
// of the browser, so the page's alerting and its tests share them.
import { handle, needsYou, type Agent } from "./model";

/** A turn shorter than this ends without an alert: the user was most likely still watching it. */
export const FINISHED_AFTER_MS = 10_000;

/** Each way of telling the user, as Settings turns it on or off. */
export interface AlertSettings {
  /** A desktop notification. */
  notify: boolean;
  /** A short sound. */
  sound: boolean;
  /** The count of agents that need you in the window title. */
  title: boolean;
  /** Alerts for agents that finished a long turn, besides those that wait for an answer. */
  finished: boolean;
}

export const DEFAULT_ALERT_SETTINGS: AlertSettings = { notify: true, sound: true, title: true, finished: true };

/** The settings from what the host kept; a missing or damaged value keeps its default. */
export function alertSettingsFrom(kept: unknown): AlertSettings {
  const settings = { ...DEFAULT_ALERT_SETTINGS };
  if (kept && typeof kept === "object") {
    for (const key of Object.keys(settings) as (keyof AlertSettings)[]) {
      const value = (kept as Record<string, unknown>)[key];
      if (typeof value === "boolean") settings[key] = value;
    }
  }
  return settings;
}

export type AlertKind = "needs" | "finished";

export interface Alert {
  agentId: string;
  kind: AlertKind;
  title: string;
  body: string;
  notify: boolean;
  sound: boolean;
}

/** The change an agent went through between two states, if it calls for telling the user.
 *  `viewed` is the agent whose terminal the user looks at (none when the page is not in front). */
export function alertFor(
  before: Agent | undefined,
  after: Agent,
  viewed: string | null,
  settings: AlertSettings,
  now: number,
): Alert | null {
  // A session not running, or a status the host has not given, is no change of the program's own.
  if (!before || !after.live.running || !after.live.reported || after.id === viewed) return null;
  if (before.live.sessionId !== after.live.sessionId || before.status === after.status) return null;
  let kind: AlertKind;
  if (after.status === "waiting") kind = "needs";
  else if (
    after.status === "idle" &&
    before.status === "working" &&
    before.live.workingSince !== undefined &&
    now - before.live.workingSince >= FINISHED_AFTER_MS &&
    settings.finished
  )
    kind = "finished";
  else return null;
  if (!settings.notify && !settings.sound) return null;
  const name = handle(after);
  return {
    agentId: after.id,
    kind,
    title: kind === "needs" ? `${name} needs you` : `${name} finished`,
    body:
      after.live.reason || after.live.lastLine || (kind === "needs" ? "Waiting for your answer" : "Finished its turn"),
    notify: settings.notify,
    sound: settings.sound,
  };
}

/** Every alert between two lists of agents, in list order. */
export function alertsBetween(
  before: readonly Agent[],
  after: readonly Agent[],
  viewed: string | null,
  settings: AlertSettings,
  now: number,
): Alert[] {
  if (before === after) return [];
  const earlier = new Map(before.map((a) => [a.id, a]));
  const alerts: Alert[] = [];
  for (const agent of after) {
    const previous = earlier.get(agent.id);
    if (previous === agent) continue;
    const alert = alertFor(previous, agent, viewed, settings, now);
    if (alert) alerts.push(alert);
  }
  return alerts;
}

/** "(2) Vexlor" while two agents need the user, "Vexlor" otherwise or with the count turned off. */
export function windowTitle(needing: number, settings: AlertSettings, name = "Vexlor"): string {
  return needing > 0 && settings.title ? `(${needing}) ${name}` : name;
}

/** The first agent after `current` in list order (wrapping round, `current` itself last) that
 *  needs the user; `current` may be any agent or none. */
export function nextNeedingYou(agents: readonly Agent[], current: string): string | undefined {
  const at = agents.findIndex((a) => a.id === current);
  for (let step = 1; step <= agents.length; step++) {
    const agent = agents[(at + step + agents.length) % agents.length];
    if (needsYou(agent)) return agent.id;
  }
  return undefined;
}
