import { useEffect, useId, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { Unplug } from "lucide-react";
import { useHost } from "../state/hostContext";

/** A link back this soon (a restart after an update) never shows the message. */
export const HOST_GONE_AFTER_MS = 1000;

/**
 * In place of the page while the host it was talking to is gone: what happened and what to do.
 * Only a link that had been open can be lost; the bridge keeps trying, and "back" takes this away.
 */
export function HostGone() {
  const host = useHost();
  const [lostAt, setLostAt] = useState<Date | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const textId = useId();

  useEffect(() => {
    let showing: ReturnType<typeof setTimeout> | undefined;
    const stop = host.onHostConnection((state) => {
      clearTimeout(showing);
      if (state === "lost") {
        const at = new Date();
        showing = setTimeout(() => setLostAt(at), HOST_GONE_AFTER_MS);
      }
      if (state === "back") setLostAt(null);
    });
    return () => {
      clearTimeout(showing);
      stop();
    };
  }, [host]);

  // Nothing under the message takes focus, clicks or keys meanwhile: every command would fail.
  useEffect(() => {
    const shown = box.current;
    if (!lostAt || !shown) return;
    const quieted: Element[] = [];
    for (const other of document.body.children) {
      if (other === shown || other.hasAttribute("inert")) continue;
      other.setAttribute("inert", "");
      quieted.push(other);
    }
    shown.focus();
    return () => quieted.forEach((other) => other.removeAttribute("inert"));
  }, [lostAt]);

  if (!lostAt) return null;
  return createPortal(
    <div
      ref={box}
      className="host-gone"
      role="alertdialog"
      aria-modal="true"
      aria-labelledby={titleId}
      aria-describedby={textId}
      tabIndex={-1}
    >
      <div className="host-gone-box">
        <Unplug className="host-gone-icon" size={28} aria-hidden />
        <h1 className="host-gone-title" id={titleId}>
          Vexlor is gone
        </h1>
        <div id={textId}>
          <p>
            This page lost its link to Vexlor at {lostAt.toLocaleTimeString()}: Vexlor was closed, or the way to it (an
            SSH tunnel, say) is down.
          </p>
          <p>
            Start Vexlor again (<code className="mono">vexlor --serve</code>); this page reconnects by itself.
          </p>
        </div>
        <p className="host-gone-waiting" aria-live="polite">
          Trying to reconnect…
        </p>
        <p className="host-gone-hint">
          If Vexlor prints a different address (another port, or a new key), open that one instead.
        </p>
      </div>
    </div>,
    document.body,
  );
}
