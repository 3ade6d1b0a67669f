import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ShellContext, type Route, type Shell, type ToastTone } from "../state/shell";
import { routeHash } from "../state/routes";
import { ToneIcon } from "../kit/ToneIcon";
import { dropToast, pushToast, TOAST_MS, type Toast } from "./toasts";

let toastCounter = 0;

/** Offers toast and go to every view and draws the toast stack. */
export function ShellProvider({ children }: { children?: ReactNode }) {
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

  return (
    <ShellContext.Provider value={shell}>
      {children}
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
