// One shape for every answer the page takes from the host: the value, or the host's own text of
// why not. A failure is either shown where the user started the act or logged with its reason.
import { errorText } from "./bridge";

export type HostResult<T> = { ok: true; value: T } | { ok: false; error: string };

/** Waits for a host call and says how it went; never throws. */
export async function attempt<T>(call: Promise<T> | (() => Promise<T>)): Promise<HostResult<T>> {
  try {
    return { ok: true, value: await (typeof call === "function" ? call() : call) };
  } catch (error) {
    return { ok: false, error: errorText(error) };
  }
}

/** The value of a result, or `fallback` after logging why the host refused (`what`: the act). */
export function valueOr<T, F>(result: HostResult<T>, fallback: F, what: string): T | F {
  if (result.ok) return result.value;
  warnFailed(what, result.error);
  return fallback;
}

/** Logs a host call that failed where nothing on screen waits for it. */
export function warnFailed(what: string, error: unknown): void {
  console.warn(`vexlor: could not ${what}: ${typeof error === "string" ? error : errorText(error)}`);
}

/** A rejection handler that logs: `promise.catch(logFailure("save the layout"))`. */
export function logFailure(what: string): (error: unknown) => undefined {
  return (error) => {
    warnFailed(what, error);
    return undefined;
  };
}
