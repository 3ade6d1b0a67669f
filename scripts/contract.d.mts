// The parts of the contract's writer the page's tests use.
export const modulePath: string;
export function readContract(text?: string): {
  commands: Record<string, { args?: Record<string, unknown>; result: string; facility?: string; page_leaves_unused?: string }>;
  events: Record<string, { payload?: Record<string, unknown> }>;
};
export function pageModule(contract: unknown): string;
