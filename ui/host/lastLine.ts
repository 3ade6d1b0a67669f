// Turns the tail of a terminal's output into its most recent readable line, for one-line summaries.
/* eslint-disable no-control-regex -- escape sequences and control characters are what it removes */

const TAIL = 4000;
const OSC = /\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)/g;
const CSI = /\x1b\[[0-9;?<=>!]*[ -/]*[@-~]/g;
const TWO_CHAR_ESCAPE = /\x1b[@-_]/g;
const CONTROL = /[\x00-\x08\x0b-\x1f\x7f]/g;

export function lastLineOf(output: string): string {
  const text = output
    .slice(-TAIL)
    .replace(OSC, "")
    // A control sequence often separates two unrelated pieces of a screen, so it ends a line.
    .replace(CSI, "\n")
    .replace(TWO_CHAR_ESCAPE, "")
    .replace(CONTROL, "\n");
  let last = "";
  for (const raw of text.split(/\n+/)) {
    const piece = raw.replace(/\s+/g, " ").trim();
    // Prompts, spinners and counters are not worth showing; words are.
    if (piece.length > 3 && /[A-Za-z]{3}/.test(piece)) last = piece;
  }
  return last;
}
