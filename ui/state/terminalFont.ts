// The terminals' font size: one value for every terminal, changed by zoom keys or in Settings, kept
// in the page's storage so a reload keeps it.
import { readKey, writeKey } from "./storage";

export const FONT_SIZE_DEFAULT = 12.5;
export const FONT_SIZE_MIN = 8;
export const FONT_SIZE_MAX = 32;

export function clampFontSize(size: unknown): number {
  if (typeof size !== "number" || !Number.isFinite(size)) return FONT_SIZE_DEFAULT;
  return Math.min(FONT_SIZE_MAX, Math.max(FONT_SIZE_MIN, size));
}

const KEY = "vexlor.terminal.fontSize";
const listeners = new Set<(size: number) => void>();
let current: number | undefined;

export function terminalFontSize(): number {
  if (current === undefined) {
    const stored = readKey(KEY);
    current = clampFontSize(stored === null ? NaN : Number(stored));
  }
  return current;
}

export function setTerminalFontSize(size: number): void {
  const next = clampFontSize(size);
  if (next === terminalFontSize()) return;
  current = next;
  writeKey(KEY, String(next));
  for (const listener of listeners) listener(next);
}

export function onTerminalFontSize(listener: (size: number) => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
