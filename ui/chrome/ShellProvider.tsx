import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ShellContext, type Route, type Shell, type ToastTone } from "../state/shell";
import { routeHash } from "../state/routes";
import { ToneIcon } from "../kit/ToneIcon";
import { useHost } from "../state/hostContext";
import { dropToast, pushToast, TOAST_MS, type Toast } from "./toasts";
import { HostGone } from "./HostGone";
import { logFailure } from "../host/result";

let toastCounter = 0;

/** Offers toast and go to every view and draws the toast stack. */
export interface ShellProviderProps {
  children?: ReactNode;
  /** Texts the host has for the user at start (a state file it had to set aside). */
  notices?: () => Promise<unknown>;
}

export function ShellProvider({ children, notices }: ShellProviderProps) {
  const host = useHost();
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  const shell = useMemo<Shell>(
    () => ({
      toast(text: string, tone: ToastTone = "info") {
        const toast = { id: ++toastCounter, text, tone };
        setToasts((shown) => pushToast(shown, toast));
        const timer = setTimeout(() => {
          timers.current.delete(timer);
          setToasts((shown) => dropToast(shown, toast.id));
        }, TOAST_MS);
        timers.current.add(timer);
      },
      go(route: Route) {
        window.location.hash = routeHash(route);
      },
    }),
    [],
  );

  const asked = useRef(false);
  useEffect(() => {
    if (!notices || asked.current) return;
    asked.current = true;
    notices().then((list) => {
      if (!Array.isArray(list)) return;
      for (const text of list) if (typeof text === "string") shell.toast(text, "warn");
    }, logFailure("read the host's notices"));
  }, [notices, shell]);
  useEffect(
    () =>
      // Losing the link shows HostGone in place of the page.
      host.onHostConnection((state) => {
        if (state === "back") shell.toast("Reconnected to Vexlor", "ok");
      }),
    [host, shell],
  );

  return (
    <ShellContext.Provider value={shell}>
      {children}
      <HostGone />
      <div className="toasts" role="status" aria-live="polite">
        {toasts.map((t) => (
          <div key={t.id} className="toast">
            <ToneIcon tone={t.tone} />
            <span>{t.text}</span>
          </div>
        ))}
      </div>
    </ShellContext.Provider>
  );
}
