// The page's one composition root: it builds the host link and the host's commands, the workspace
// store and how it starts, links the settings stores to the host, and hands them all down. No
// other module of the page makes a host client of its own; tests hand in theirs the same way.
import type { ReactNode } from "react";
import { hostCommands, pageLink, type HostCommands, type HostLink } from "../host/commands";
import { sessions as pageSessions, SessionClient } from "../host/sessionClient";
import { alertSettings } from "../state/alertSettings";
import { checks } from "../state/checks";
import { studio } from "../state/studio";
import { connectUpdates } from "../state/updater";
import { HostProvider } from "../state/hostContext";
import { StoreProvider } from "../state/store";
import { terminalFont } from "../state/terminalFont";
import { WorkspaceStore, type StartDeps } from "../state/workspaceStore";
import { pageWorkflows, WorkflowsProvider, type Workflows } from "../workflows/pageWorkflows";

export interface Page {
  host: HostCommands;
  store: WorkspaceStore;
  /** How the store starts: sessions, agent tool detection, the host's copy, resumes, reconnects. */
  start: StartDeps;
  /** Starting, resuming, reviewing and closing agents, bound to the host and the store. */
  workflows: Workflows;
}

/** Builds the page's objects over a link to the host (the page's own bridge unless given). */
export function composePage(link: HostLink = pageLink, store = new WorkspaceStore()): Page {
  const host = hostCommands(link);
  const sessions = link === pageLink ? pageSessions : new SessionClient(link);
  // The page's long-lived stores and flows, linked to the host here and nowhere else.
  terminalFont.connect(host);
  alertSettings.connect(host);
  checks.connect(link);
  studio.connect(link);
  connectUpdates(link);
  const workflows = pageWorkflows(host, store);
  const start: StartDeps = {
    sessions,
    detectClis: host.detectClis,
    hostState: host,
    resumeAgents: (project, agents) => workflows.resumeAll(project, agents),
    onReconnect: (callback) =>
      host.onHostConnection((state) => {
        if (state === "back") callback();
      }),
  };
  return { host, store, start, workflows };
}

/** Hands the page's objects down to every view under it. */
export function PageProvider({ page, children }: { page: Page; children?: ReactNode }) {
  return (
    <HostProvider host={page.host}>
      <StoreProvider store={page.store} deps={page.start}>
        <WorkflowsProvider workflows={page.workflows}>{children}</WorkflowsProvider>
      </StoreProvider>
    </HostProvider>
  );
}
