// Typing a message into an agent's terminal as the program there expects it.
const PASTE_START = "\x1b[200~";
const PASTE_END = "\x1b[201~";

/** What to write into the agent's terminal to type the message and submit it. Control characters
 *  are dropped so a comment cannot end the paste early or send keys of its own; without bracketed
 *  paste each new line would submit, so the message goes as one line. */
export function terminalInput(message: string, bracketed: boolean): string {
  // eslint-disable-next-line no-control-regex
  const clean = message.replace(/\r\n?/g, "\n").replace(/[\x00-\x08\x0b-\x1f\x7f-\x9f]/g, "");
  if (bracketed) return `${PASTE_START}${clean}${PASTE_END}\r`;
  return `${clean
    .split("\n")
    .filter((l) => l.trim())
    .join(" ")}\r`;
}

/** Whether a program's output left bracketed paste on: the later of its switch-on and switch-off. */
export function bracketedPasteInOutput(output: string): boolean {
  return output.lastIndexOf("\x1b[?2004h") > output.lastIndexOf("\x1b[?2004l");
}
