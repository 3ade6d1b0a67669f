// The visible agents handed to the agents and terminal panes. A status line (live.lastLine and the
// lastActiveAt it stamps) arrives up to every 400 ms per agent; it must not re-render whole panes,
// so the list keeps its identity across such updates and rows read those two fields through
// useAgent(id). Any other change hands out the fresh list.
import type { Agent } from "../state/model";

function sameExcept<T extends object>(a: T, b: T, skip: readonly (keyof T)[]): boolean {
  const keys = Object.keys(a) as (keyof T)[];
  return keys.length === Object.keys(b).length && keys.every((k) => skip.includes(k) || Object.is(a[k], b[k]));
}

function sameApartFromLine(a: Agent, b: Agent): boolean {
  if (a === b) return true;
  return sameExcept(a, b, ["lastActiveAt", "live"]) && (a.live === b.live || sameExcept(a.live, b.live, ["lastLine"]));
}

export function sameListing(a: readonly Agent[], b: readonly Agent[]): boolean {
  return a.length === b.length && a.every((agent, i) => sameApartFromLine(agent, b[i]));
}
