// The instruction line's history: newest entry first, position -1 while not browsing.
export const HISTORY_LIMIT = 20;

export interface History {
  entries: readonly string[];
  pos: number;
}

export const emptyHistory: History = { entries: [], pos: -1 };

/** Stores a sent text as typed, repeats included, and stops browsing. */
export function remember(history: History, text: string): History {
  return { entries: [text, ...history.entries].slice(0, HISTORY_LIMIT), pos: -1 };
}

/** One step older; null when there is nothing to step to, so the key keeps its usual meaning. */
export function older(history: History): { history: History; text: string } | null {
  if (history.entries.length === 0) return null;
  const pos = Math.min(history.pos + 1, history.entries.length - 1);
  return { history: { ...history, pos }, text: history.entries[pos] };
}

/** One step newer; passing the newest entry empties the input. */
export function newer(history: History): { history: History; text: string } | null {
  if (history.pos < 0) return null;
  const pos = history.pos - 1;
  return { history: { ...history, pos }, text: pos >= 0 ? history.entries[pos] : "" };
}
