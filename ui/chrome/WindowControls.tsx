import { useEffect, useEffectEvent, useState } from "react";
import type { HostCommands, WindowOperation } from "../host/commands";
import { warnFailed } from "../host/result";
import { useHost } from "../state/hostContext";
import { useConfirmWorking } from "./ConfirmWorking";

type WindowHost = Pick<HostCommands, "window">;

function windowOp(host: WindowHost, operation: WindowOperation): void {
  // Failed window operations are only logged: there is nothing the user could do about them.
  host.window(operation).catch((error) => warnFailed(`do the window operation ${operation}`, error));
}

export function toggleMaximize(host: WindowHost): void {
  windowOp(host, "toggle_maximize");
}

export function startWindowDrag(host: WindowHost): void {
  windowOp(host, "start_dragging");
}

const ICON = {
  width: 10,
  height: 10,
  viewBox: "0 0 10 10",
  fill: "none",
  stroke: "currentColor",
  strokeWidth: 1,
  "aria-hidden": true,
} as const;

/** Minimize, maximize or restore, and close, following the window's real state. */
export function WindowControls() {
  const host = useHost();
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    let live = true;
    // Followed on every resize, so maximizing by the system (a shortcut, a double-click on the
    // bar) is reflected too; the event says so itself, asking is for a host whose event does not.
    const refresh = () =>
      host
        .windowIsMaximized()
        .then((answer) => live && setMaximized(answer === true))
        .catch((error) => warnFailed("ask whether the window is maximized", error));
    refresh();
    const stop = host.onWindowResized((payload) => {
      if (typeof payload?.maximized === "boolean") setMaximized(payload.maximized);
      else refresh();
    });
    return () => {
      live = false;
      stop();
    };
  }, [host]);

  const close = useConfirmWorking(() => windowOp(host, "close"));
  // The window system's own close asks as the Close button does. The host closes by itself unless
  // told at once that the user is being asked.
  const onCloseRequested = useEffectEvent(() => {
    if (close.run()) windowOp(host, "hold_close");
  });
  useEffect(() => host.onWindowCloseRequested(() => onCloseRequested()), [host]);
  const maximizeName = maximized ? "Restore" : "Maximize";
  return (
    <div className="winctl" role="group" aria-label="Window">
      <button className="winctl-btn" title="Minimize" aria-label="Minimize" onClick={() => windowOp(host, "minimize")}>
        <svg {...ICON}>
          <path d="M0 5.5h10" />
        </svg>
      </button>
      <button
        className="winctl-btn"
        title={maximizeName}
        aria-label={maximizeName}
        onClick={() => toggleMaximize(host)}
      >
        {maximized ? (
          <svg {...ICON}>
            <path d="M2.5 2.5V.5h7v7h-2" />
            <rect x=".5" y="2.5" width="7" height="7" />
          </svg>
        ) : (
          <svg {...ICON}>
            <rect x=".5" y=".5" width="9" height="9" />
          </svg>
        )}
      </button>
      <button className="winctl-btn winctl-close" title="Close" aria-label="Close" onClick={() => close.run()}>
        <svg {...ICON}>
          <path d="M.5.5l9 9M9.5.5l-9 9" />
        </svg>
      </button>
      {close.dialog}
    </div>
  );
}
