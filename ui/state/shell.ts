import { createContext, useContext } from "react";

export type Route = "workspace" | "swarm" | "skills" | "settings";
export type ToastTone = "ok" | "warn" | "info";

export interface Shell {
  toast(text: string, tone?: ToastTone): void;
  go(route: Route): void;
}

export const ShellContext = createContext<Shell | null>(null);

// toast and go, offered by the shell to every view.
export function useShell(): Shell {
  const shell = useContext(ShellContext);
  if (!shell) throw new Error("useShell outside the shell");
  return shell;
}
