// Whether each shown terminal's program has turned bracketed paste on, as its emulator tracks it.
// Views that type into a session read it here; the terminal that owns the emulator keeps it.
const probes = new Map<string, () => boolean>();

export function trackPasteMode(sessionId: string, probe: () => boolean): () => void {
  probes.set(sessionId, probe);
  return () => {
    if (probes.get(sessionId) === probe) probes.delete(sessionId);
  };
}

/** undefined when no emulator shows the session. */
export function pasteModeOf(sessionId: string): boolean | undefined {
  return probes.get(sessionId)?.();
}
