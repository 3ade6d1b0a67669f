// The page's local key-value storage. Storage can be missing, full or refused; callers treat every
// failure as "nothing stored" and carry on.

function store(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readKey(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch (error) {
    // The value still applies for this page.
    console.warn(`vexlor: the browser's storage did not keep ${key}:`, error);
  }
}
