// What the usual terminal keys mean here, and how file references in output are found. Kept apart
// from the widget so the decisions can be checked without a browser.
import { clampFontSize, FONT_SIZE_DEFAULT } from "../../state/terminalFont";

export type KeyAction = "copy" | "paste" | "interrupt" | "find" | "zoomIn" | "zoomOut" | "zoomReset" | "pass";

export interface KeyInput {
  type: string;
  key: string;
  code?: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

/** `hasSelection` decides Ctrl+C: copy what is selected, otherwise the program gets its interrupt. */
export function keyAction(event: KeyInput, hasSelection: boolean): KeyAction {
  if (event.type !== "keydown" || !event.ctrlKey || event.altKey || event.metaKey) return "pass";
  const key = event.key.toLowerCase();
  if (event.shiftKey) {
    if (key === "c") return "copy";
    if (key === "v") return "paste";
    if (key === "f") return "find";
    // Shift turns "=" into "+" on most layouts.
    if (key === "+" || event.code === "Equal") return "zoomIn";
    if (key === "_") return "zoomOut";
    return "pass";
  }
  if (key === "c") return hasSelection ? "copy" : "interrupt";
  if (key === "v") return "paste";
  if (key === "=" || key === "+") return "zoomIn";
  if (key === "-") return "zoomOut";
  if (key === "0") return "zoomReset";
  return "pass";
}

/** The next font size for a zoom step; a stored value out of range or not a number falls back. */
export function zoomed(size: number, action: "zoomIn" | "zoomOut" | "zoomReset"): number {
  if (action === "zoomReset") return FONT_SIZE_DEFAULT;
  const from = clampFontSize(size);
  return clampFontSize(from + (action === "zoomIn" ? 1 : -1));
}

export interface FileReference {
  /** Offset in the line, and length, of the whole `path:line[:column]` text. */
  start: number;
  length: number;
  path: string;
  line: number;
}

// A relative or absolute path with an extension, then :line and an optional :column. Web addresses
// are left to the web-links handler, so a path right after "://" or inside a URL is skipped.
const FILE_REF = /(?<![\w/.:-])((?:\.{1,2}\/|\/|~\/)?[\w.@-]+(?:\/[\w.@-]+)*\.[A-Za-z][\w]*):(\d+)(?::\d+)?/g;

export function fileReferences(text: string): FileReference[] {
  const found: FileReference[] = [];
  for (const match of text.matchAll(FILE_REF)) {
    const line = Number(match[2]);
    if (!(line > 0)) continue;
    found.push({ start: match.index ?? 0, length: match[0].length, path: match[1], line });
  }
  return found;
}

/** The file a reference names, as seen from the session's folder; "" when it cannot be placed. */
export function resolveReference(path: string, cwd: string): string {
  if (path.startsWith("~/")) return "";
  const base = path.startsWith("/") ? [] : cwd.split("/").filter(Boolean);
  if (!path.startsWith("/") && !cwd.startsWith("/")) return "";
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (base.length === 0) return "";
      base.pop();
    } else base.push(part);
  }
  return "/" + base.join("/");
}
