const GLYPHS: Record<string, string> = {
  working: "✻",
  waiting: "◌",
  idle: "○",
  completed: "✓",
  error: "✗",
};

export function statusGlyph(status: string): string {
  return GLYPHS[status] ?? "○";
}

/** One character for a status; "working" cycles through its animation in the style sheet. */
export function StatusGlyph({ status }: { status: string }) {
  const known = status in GLYPHS ? status : "other";
  return (
    <span className={`glyph glyph-${known}`} data-glyph={statusGlyph(status)} aria-hidden>
      {status === "working" ? null : statusGlyph(status)}
    </span>
  );
}
