// The size the page's terminal views last fitted to. A new session starts at it, so its program
// draws its first frame for the pane it will be shown in rather than for a guess.
let fitted: { cols: number; rows: number } | null = null;

export function rememberTerminalSize(cols: number, rows: number): void {
  if (cols > 0 && rows > 0) fitted = { cols, rows };
}

/** The last fitted size, or the fallback before any view was fitted. */
export function terminalSize(fallback: { cols: number; rows: number }): { cols: number; rows: number } {
  return fitted ?? fallback;
}
