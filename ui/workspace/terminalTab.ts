// The terminal pane's tabs; the workspace view holds the current one.
export type TerminalTab = "all" | "agent" | "log" | "events";
