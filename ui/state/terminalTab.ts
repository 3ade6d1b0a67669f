// The terminal pane's tabs; the workspace view holds the current one, initially "all".
export type TerminalTab = "all" | "agent" | "split" | "events";
