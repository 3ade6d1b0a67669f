// Keeps a terminal view from answering the program's questions to its terminal. The host answers
// each one once, as it is asked; a view parses output later (a replay when it opens, a second
// page) and its answers would reach the program as typed input.
import type { IDisposable, Terminal } from "@xterm/xterm";

const handled = () => true;

// OSC 4, 10, 11 and 12 set colours as well as ask for them: only the asking is kept from the view.
function asksColour(data: string): boolean {
  return data.split(";").includes("?");
}

export function silenceQueries(term: Terminal): IDisposable {
  const { parser } = term;
  const handlers: IDisposable[] = [
    // Device attributes, primary and secondary (and tertiary, which the widget ignores anyway).
    parser.registerCsiHandler({ final: "c" }, handled),
    parser.registerCsiHandler({ prefix: ">", final: "c" }, handled),
    parser.registerCsiHandler({ prefix: "=", final: "c" }, handled),
    // Status and cursor position reports.
    parser.registerCsiHandler({ final: "n" }, handled),
    parser.registerCsiHandler({ prefix: "?", final: "n" }, handled),
    // Mode and setting requests.
    parser.registerCsiHandler({ intermediates: "$", final: "p" }, handled),
    parser.registerCsiHandler({ prefix: "?", intermediates: "$", final: "p" }, handled),
    parser.registerDcsHandler({ intermediates: "$", final: "q" }, handled),
    ...[4, 10, 11, 12].map((code) => parser.registerOscHandler(code, asksColour)),
  ];
  return { dispose: () => handlers.forEach((h) => h.dispose()) };
}
