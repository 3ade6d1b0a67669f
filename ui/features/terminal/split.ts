import type { Agent } from "../../state/model";

export const SPLIT_MAX = 4;

/** The agents the split view shows: the selected one first when it is visible, then the others in
 *  store order, at most four. */
export function splitAgents(visible: readonly Agent[], selectedId: string): Agent[] {
  const selected = visible.find((a) => a.id === selectedId);
  const ordered = selected ? [selected, ...visible.filter((a) => a !== selected)] : [...visible];
  return ordered.slice(0, SPLIT_MAX);
}
