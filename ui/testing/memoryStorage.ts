// An in-memory local storage for unit tests, optionally refusing writes like a full or locked store.
export function memoryStorage(refuseWrites = false): Storage {
  const items = new Map<string, string>();
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (i) => [...items.keys()][i] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem: (key, value) => {
      if (refuseWrites) throw new DOMException("quota exceeded", "QuotaExceededError");
      items.set(key, String(value));
    },
  };
}
