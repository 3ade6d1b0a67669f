// One terminal emulator wired to one session: its add-ons, file links, keys, replay and live
// output, input, size and font. The view mounts it and draws around it (TerminalView).
import { Terminal } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import { SearchAddon } from "@xterm/addon-search";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { isDesktop } from "../../host/bridge";
import { warnFailed } from "../../host/result";
import type { SessionClient } from "../../host/sessionClient";
import { trackPasteMode } from "../../state/pasteMode";
import { rememberTerminalSize } from "../../state/terminalSize";
import { onTerminalFontSize, setTerminalFontSize, terminalFontSize } from "../../state/terminalFont";
import { fileReferences, keyAction, resolveReference, zoomed } from "./manners";
import { applyFastestRenderer } from "./renderer";
import { silenceQueries } from "./silenceQueries";
import { TERMINAL_FONT, terminalOptions } from "./theme";

export interface EmulatorWiring {
  sessionId: string;
  client: SessionClient;
  /** Hands a web link to the system's browser (the desktop window's host command). */
  openUrl(url: string): Promise<unknown>;
  /** The session's folder and where a file reference opens, read at each click. */
  files(): { cwd: string; onOpenFile?: (path: string, line: number) => void };
  /** The find key was pressed. */
  onFind(): void;
}

export interface Emulator {
  term: Terminal;
  search: SearchAddon;
  dispose(): void;
}

function openWebLink(event: MouseEvent, uri: string, openUrl: (url: string) => Promise<unknown>): void {
  event.preventDefault();
  if (!/^https?:\/\//i.test(uri)) return;
  // The desktop window hands links to the system's browser; a served page is already in one.
  if (isDesktop()) openUrl(uri).catch((error) => warnFailed(`open ${uri}`, error));
  else window.open(uri, "_blank", "noopener,noreferrer");
}

export async function copySelection(term: Terminal): Promise<void> {
  const text = term.getSelection();
  if (!text) return;
  try {
    await navigator.clipboard.writeText(text);
  } catch (error) {
    console.warn("vexlor: the clipboard took no text, copying through the widget:", error);
    // No clipboard API (an origin the browser does not trust): the widget's own copy handler
    // answers the browser's copy command while its text area has the focus.
    term.focus();
    document.execCommand("copy");
  }
  term.clearSelection();
}

export async function pasteClipboard(term: Terminal): Promise<void> {
  try {
    // The widget wraps the text in bracketed-paste marks when the program turned them on.
    term.paste(await navigator.clipboard.readText());
  } catch (error) {
    // Clipboard reading refused: the plain paste key still works through the browser.
    console.warn("vexlor: the clipboard could not be read:", error);
  }
}

/** Opens an emulator in `element` on the session; `dispose` gives back everything it holds. */
export function mountEmulator(element: HTMLElement, wiring: EmulatorWiring): Emulator {
  const { sessionId, client } = wiring;
  const term = new Terminal({ ...terminalOptions, fontSize: terminalFontSize() });
  const fitter = new FitAddon();
  term.loadAddon(fitter);
  const search = new SearchAddon();
  term.loadAddon(search);
  term.loadAddon(new WebLinksAddon((event, uri) => openWebLink(event, uri, wiring.openUrl)));
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = "11";
  term.open(element);
  const stopRenderer = applyFastestRenderer(term);

  const files = term.registerLinkProvider({
    provideLinks(row, callback) {
      if (!wiring.files().onOpenFile) return callback(undefined);
      const line = term.buffer.active.getLine(row - 1);
      const text = line?.translateToString(true) ?? "";
      const links = fileReferences(text).map((ref) => ({
        // Columns are 1-based and inclusive; wide characters before a reference are rare enough in
        // file references that the string offset stands for the column.
        range: { start: { x: ref.start + 1, y: row }, end: { x: ref.start + ref.length, y: row } },
        text: text.slice(ref.start, ref.start + ref.length),
        activate(event: MouseEvent) {
          event.preventDefault();
          const { cwd: folder, onOpenFile: open } = wiring.files();
          const path = resolveReference(ref.path, folder);
          if (path && open) open(path, ref.line);
        },
      }));
      callback(links.length ? links : undefined);
    },
  });

  term.attachCustomKeyEventHandler((event) => {
    const action = keyAction(event, term.hasSelection());
    switch (action) {
      case "pass":
      case "interrupt":
        return true;
      case "copy":
        event.preventDefault();
        void copySelection(term);
        return false;
      case "paste":
        // Plain Ctrl+V is left to the browser: its paste event reaches the widget without asking
        // for clipboard permission. Ctrl+Shift+V is no paste key to every browser, so read it here.
        if (event.shiftKey) {
          event.preventDefault();
          void pasteClipboard(term);
        }
        return false;
      case "find":
        event.preventDefault();
        wiring.onFind();
        return false;
      default:
        event.preventDefault();
        setTerminalFontSize(zoomed(terminalFontSize(), action));
        return false;
    }
  });

  // The host answers the program's questions to its terminal, once, as they are asked; this
  // view, which replays output long after, must never answer them again.
  const silenced = silenceQueries(term);
  // Replay and subscription in one uninterrupted step: no chunk can fall between them.
  const replay = client.buffer(sessionId);
  if (replay) term.write(replay);
  const stopOutput = client.onData(sessionId, (chunk, hold) => {
    // Acknowledged once parsed, so a flooding program is paced to what the widget can draw.
    const done = hold();
    term.write(chunk, done);
  });
  const input = term.onData((data) => client.write(sessionId, data));

  let sent = "";
  const fit = () => {
    try {
      // A hidden or collapsed host has no size; keep the last one rather than shrink the session.
      const size = fitter.proposeDimensions();
      if (!size || !(size.cols > 0) || !(size.rows > 0)) return;
      fitter.fit();
      rememberTerminalSize(term.cols, term.rows);
      const now = `${term.cols}x${term.rows}`;
      // Another page may show the session too: the size follows the one the user works in, and
      // a page in a hidden tab or without focus sets it only when it first shows the session.
      if (now === sent || document.hidden || (sent !== "" && !document.hasFocus())) return;
      sent = now;
      client.resize(sessionId, term.cols, term.rows);
    } catch (error) {
      // The widget keeps its previous size.
      console.warn("vexlor: the terminal could not be fitted:", error);
    }
  };
  const frame = requestAnimationFrame(fit);
  const observer = new ResizeObserver(fit);
  observer.observe(element);
  // Back in front: this page's size wins again over another page's.
  const refit = () => {
    sent = "";
    fit();
  };
  window.addEventListener("focus", refit);

  // Cells measured with a fall-back face are wrong once the shipped font arrives: measure again.
  let alive = true;
  const face = `${terminalFontSize()}px "${TERMINAL_FONT}"`;
  const fonts = document.fonts as FontFaceSet | undefined;
  if (fonts && !fonts.check(face)) {
    fonts
      .load(face)
      .then(() => {
        if (!alive) return;
        const family = term.options.fontFamily;
        term.options.fontFamily = "monospace";
        term.options.fontFamily = family;
        fit();
      })
      .catch((error) => console.warn(`vexlor: the terminal font ${face} did not load:`, error));
  }

  const stopZoom = onTerminalFontSize((size) => {
    term.options.fontSize = size;
    fit();
  });

  term.focus();
  const untrack = trackPasteMode(sessionId, () => term.modes.bracketedPasteMode);

  return {
    term,
    search,
    dispose() {
      stopZoom();
      files.dispose();
      untrack();
      alive = false;
      cancelAnimationFrame(frame);
      observer.disconnect();
      window.removeEventListener("focus", refit);
      // Unsubscribing first gives back what the widget still holds, so the session never stalls.
      stopOutput();
      input.dispose();
      silenced.dispose();
      stopRenderer();
      term.dispose();
    },
  };
}
