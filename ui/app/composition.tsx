// The page's one composition root: it builds the host link and the host's commands, the terminal
// sessions, Studio sync and the project checks, the workspace store and how it starts, and the
// workflows, links the settings stores to the host, and hands them all down. No other module of
// the page makes a host client of its own; tests hand in theirs the same way.
import type { ReactNode } from "react";
import { hostCommands, pageLink, type HostCommands, type HostLink } from "../host/commands";
import { SessionClient } from "../host/sessionClient";
import { alertSettings } from "../state/alertSettings";
import { ProjectChecks } from "../state/checks";
import { StudioSync } from "../state/studio";
import { connectUpdates } from "../state/updater";
import { HostProvider } from "../state/hostContext";
import { ToolsProvider, type PageTools } from "../state/pageTools";
import { StoreProvider } from "../state/store";
import { terminalFont } from "../state/terminalFont";
import { WorkspaceStore, type StartDeps } from "../state/workspaceStore";
import { pageWorkflows, WorkflowsProvider, type Workflows } from "../workflows/pageWorkflows";

export interface Page {
  host: HostCommands;
  /** The terminal sessions, Studio sync and the project checks. */
  tools: PageTools;
  store: WorkspaceStore;
  /** How the store starts: sessions, agent tool detection, the host's copy, resumes, reconnects. */
  start: StartDeps;
  /** Starting, resuming, reviewing and closing agents, bound to the host and the store. */
  workflows: Workflows;
}

/** Builds the page's objects over a link to the host (the page's own bridge unless given). */
export function composePage(link: HostLink = pageLink, store = new WorkspaceStore()): Page {
  const host = hostCommands(link);
  const sessions = new SessionClient(link);
  const tools: PageTools = {
    sessions,
    studio: new StudioSync(link, sessions),
    checks: new ProjectChecks(link, sessions),
  };
  // The settings stores and the update flow are the page's own; they are linked to the host here
  // and nowhere else.
  terminalFont.connect(host);
  alertSettings.connect(host);
  connectUpdates(link);
  const workflows = pageWorkflows(host, store, sessions);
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
  return { host, tools, store, start, workflows };
}

/** Hands the page's objects down to every view under it. */
export function PageProvider({ page, children }: { page: Page; children?: ReactNode }) {
  return (
    <HostProvider host={page.host}>
      <ToolsProvider tools={page.tools}>
        <StoreProvider store={page.store} deps={page.start}>
          <WorkflowsProvider workflows={page.workflows}>{children}</WorkflowsProvider>
        </StoreProvider>
      </ToolsProvider>
    </HostProvider>
  );
}
