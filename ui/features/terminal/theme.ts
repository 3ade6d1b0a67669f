import type { ITerminalOptions, ITheme } from "@xterm/xterm";

export const terminalTheme: ITheme = {
  background: "#121110",
  foreground: "#ebe5dc",
  cursor: "#d97757",
  cursorAccent: "#121110",
  selectionBackground: "rgba(217,119,87,0.35)",
  black: "#1b1917",
  red: "#d46a5c",
  green: "#8db86f",
  yellow: "#d9a74a",
  blue: "#8aa3c4",
  magenta: "#c49bd6",
  cyan: "#7fb8b0",
  white: "#c2b9ae",
  brightBlack: "#6c635a",
  brightRed: "#e08a7e",
  brightGreen: "#a7cf8b",
  brightYellow: "#e8c071",
  brightBlue: "#a7bfdc",
  brightMagenta: "#d8b6e6",
  brightCyan: "#9fd0c9",
  brightWhite: "#ebe5dc",
};

export const TERMINAL_FONT = "Geist Mono Variable";
export const TERMINAL_FONT_SIZE = 12.5;

export const terminalOptions: ITerminalOptions = {
  theme: terminalTheme,
  fontFamily: `"${TERMINAL_FONT}", Consolas, monospace`,
  fontSize: TERMINAL_FONT_SIZE,
  lineHeight: 1.2,
  cursorBlink: true,
  scrollback: 5000,
  allowProposedApi: false,
};
