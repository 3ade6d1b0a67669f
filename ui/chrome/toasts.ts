import type { ToastTone } from "../state/shell";

export interface Toast {
  id: number;
  text: string;
  tone: ToastTone;
}

export const TOAST_MS = 3200;
/** Toasts already shown that survive a new one; so at most this many plus one are visible. */
export const TOASTS_KEPT = 3;

export function pushToast(shown: readonly Toast[], toast: Toast): Toast[] {
  return [...shown.slice(-TOASTS_KEPT), toast];
}

export function dropToast(shown: readonly Toast[], id: number): Toast[] {
  return shown.some((t) => t.id === id) ? shown.filter((t) => t.id !== id) : (shown as Toast[]);
}
