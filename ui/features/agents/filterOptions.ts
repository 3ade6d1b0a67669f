// The filter menus' options and the counts the agent list shows.
import { SPECIALIZATIONS, STATUSES, type Agent, type ProviderEntry } from "../../state/model";

export interface MenuOption {
  value: string;
  label: string;
  hint?: number;
}

function countBy(agents: readonly Agent[], key: (a: Agent) => string): Map<string, number> {
  const counts = new Map<string, number>();
  for (const a of agents) counts.set(key(a), (counts.get(key(a)) ?? 0) + 1);
  return counts;
}

/** Providers that have agents or whose tool was found; hints count every agent in the store. */
export function providerOptions(agents: readonly Agent[], providers: readonly ProviderEntry[]): MenuOption[] {
  const counts = countBy(agents, (a) => a.provider);
  return providers
    .filter((p) => (counts.get(p.id) ?? 0) > 0 || p.connected)
    .map((p) => ({ value: p.id, label: p.name, hint: counts.get(p.id) ?? 0 }));
}

export function taskOptions(agents: readonly Agent[]): MenuOption[] {
  const counts = countBy(agents, (a) => a.task);
  return SPECIALIZATIONS.map((s) => ({ value: s.id, label: s.label, hint: counts.get(s.id) ?? 0 }));
}

export function statusOptions(agents: readonly Agent[]): MenuOption[] {
  const counts = countBy(agents, (a) => a.status);
  return STATUSES.map((s) => ({ value: s.id, label: s.label, hint: counts.get(s.id) ?? 0 }));
}

export function toggled(selected: readonly string[], value: string): string[] {
  return selected.includes(value) ? selected.filter((v) => v !== value) : [...selected, value];
}

export function countText(shown: number, total: number): string {
  return shown === total ? `${total} sessions` : `${shown} of ${total}`;
}

export interface StatusCounts {
  working: number;
  waiting: number;
  error: number;
}

export function statusCounts(agents: readonly Agent[]): StatusCounts {
  const counts = { working: 0, waiting: 0, error: 0 };
  for (const a of agents) if (a.status in counts) counts[a.status as keyof StatusCounts] += 1;
  return counts;
}

export function sameCounts(a: StatusCounts, b: StatusCounts): boolean {
  return a.working === b.working && a.waiting === b.waiting && a.error === b.error;
}

export interface ProviderSummary {
  id: string;
  name: string;
  connected: boolean;
  count: number;
  working: number;
  tokens: number;
}

/** One card per offered provider, in table order. */
export function providerSummaries(agents: readonly Agent[], providers: readonly ProviderEntry[]): ProviderSummary[] {
  return providers
    .filter((p) => p.available)
    .map((p) => {
      const mine = agents.filter((a) => a.provider === p.id);
      return {
        id: p.id,
        name: p.name,
        connected: p.connected,
        count: mine.length,
        working: mine.filter((a) => a.status === "working").length,
        tokens: mine.reduce((sum, a) => sum + a.tokens, 0),
      };
    });
}
