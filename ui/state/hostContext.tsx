// The host's commands as the page's composition root hands them down (ui/app/composition.tsx);
// views and hooks take them from here rather than from a module of their own, so a test hands in
// its own host.
import { createContext, useContext, type ReactNode } from "react";
import type { HostCommands } from "../host/commands";

const HostContext = createContext<HostCommands | null>(null);

export function HostProvider({ host, children }: { host: HostCommands; children?: ReactNode }) {
  return <HostContext.Provider value={host}>{children}</HostContext.Provider>;
}

export function useHost(): HostCommands {
  const host = useContext(HostContext);
  if (!host) throw new Error("useHost outside HostProvider");
  return host;
}
