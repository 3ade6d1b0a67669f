import { memo, useEffect, useRef } from "react";
import { Terminal } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import "@xterm/xterm/css/xterm.css";
import { sessions as pageSessions, type SessionClient } from "../../host/sessionClient";
import { answeredPart, sessionStream } from "./shownOutput";
import { TERMINAL_FONT, TERMINAL_FONT_SIZE, terminalOptions } from "./theme";

export interface TerminalViewProps {
  sessionId: string;
  running: boolean;
  /** The page's client unless a test hands in its own. */
  client?: SessionClient;
}

/** One emulator attached to one session: replays what the session printed, then follows it live.
 *  Mount it with the session id as key, so a new session gets a new emulator. */
export const TerminalView = memo(function TerminalView({
  sessionId,
  running,
  client = pageSessions,
}: TerminalViewProps) {
  const hostRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const element = hostRef.current;
    if (!element) return;
    const term = new Terminal(terminalOptions);
    const fitter = new FitAddon();
    term.loadAddon(fitter);
    term.open(element);

    // Replay and subscription in one uninterrupted step: no chunk can fall between them.
    const stream = sessionStream(client, sessionId);
    const replay = client.buffer(sessionId);
    const answered = answeredPart(stream, replay.length);
    const replayEnd = stream.total;
    let position = replayEnd;
    let parsed = replay ? 0 : replayEnd;
    let muted = answered > 0;
    if (muted) term.write(replay.slice(0, answered), () => void (muted = false));
    if (replay) term.write(replay.slice(answered), () => void (parsed = replayEnd));
    const stopOutput = client.onData(sessionId, (chunk, hold) => {
      // Acknowledged once parsed, so a flooding program is paced to what the widget can draw.
      const done = hold();
      const end = (position += chunk.length);
      term.write(chunk, () => {
        parsed = end;
        done();
      });
    });
    // Replies to replayed queries come out while the widget parses, outside any user event.
    const input = term.onData((data) => {
      if (muted && window.event === undefined) return;
      client.write(sessionId, data);
    });

    let sent = "";
    const fit = () => {
      try {
        // A hidden or collapsed host has no size; keep the last one rather than shrink the session.
        const size = fitter.proposeDimensions();
        if (!size || !(size.cols > 0) || !(size.rows > 0)) return;
        fitter.fit();
        const now = `${term.cols}x${term.rows}`;
        if (now === sent) return;
        sent = now;
        client.resize(sessionId, term.cols, term.rows);
      } catch {
        // The widget keeps its previous size.
      }
    };
    const frame = requestAnimationFrame(fit);
    const observer = new ResizeObserver(fit);
    observer.observe(element);

    // Cells measured with a fall-back face are wrong once the shipped font arrives: measure again.
    let alive = true;
    const face = `${TERMINAL_FONT_SIZE}px "${TERMINAL_FONT}"`;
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
        .catch(() => {});
    }

    term.focus();

    return () => {
      alive = false;
      cancelAnimationFrame(frame);
      observer.disconnect();
      // Unsubscribing first gives back what the widget still holds, so the session never stalls.
      stopOutput();
      stream.shown = Math.max(stream.shown, parsed);
      input.dispose();
      term.dispose();
    };
  }, [sessionId, client]);

  return (
    <div className={running ? "term-view" : "term-view is-ended"} data-session={sessionId}>
      <div className="term-host" ref={hostRef} />
    </div>
  );
});
