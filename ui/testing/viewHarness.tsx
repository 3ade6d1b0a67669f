// Shared pieces of the views' jsdom tests: a bridge whose answers the test gives, a quiet
// workspace start and a shell that records toasts.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { setTransport, type EventCallback } from "../host/bridge";
import { StoreProvider } from "../state/store";
import { hostCommands, pageLink } from "../host/commands";
import { HostProvider } from "../state/hostContext";
import { SessionClient } from "../host/sessionClient";
import { ProjectChecks } from "../state/checks";
import { ToolsProvider, type PageTools } from "../state/pageTools";
import { StudioSync } from "../state/studio";
import { pageWorkflows, WorkflowsProvider, type Workflows } from "../workflows/pageWorkflows";
import type { WorkspaceStore } from "../state/workspaceStore";
import { ShellContext, type ToastTone } from "../state/shell";
import { quietStart } from "./quietStart";

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: string): void;
}

/** A mounted view with the page's bridge replaced: every command waits for the test's answer. */
export interface Harness {
  calls: Call[];
  toasts: [string, ToastTone | undefined][];
  container: HTMLDivElement;
  sent(cmd: string): Call[];
  /** Delivers a host event to the view's listeners. */
  emit(event: string, payload?: unknown): void;
  render(store: WorkspaceStore, view: ReactNode): void;
  unmount(): void;
}

/** The host's commands over the page's bridge, which the harness (or a test) replaces. */
export const bridgeHost = hostCommands(pageLink);

/** The page's sessions, Studio sync and checks over the same bridge. */
const bridgeSessions = new SessionClient(pageLink);
export const bridgeTools: PageTools = {
  sessions: bridgeSessions,
  studio: new StudioSync(pageLink, bridgeSessions),
  checks: new ProjectChecks(pageLink, bridgeSessions),
};

// One set of workflows per store, so a second render hands the views the same ones.
const workflows = new WeakMap<WorkspaceStore, Workflows>();
function workflowsFor(store: WorkspaceStore): Workflows {
  const known = workflows.get(store) ?? pageWorkflows(bridgeHost, store, bridgeSessions);
  workflows.set(store, known);
  return known;
}

export function harness(): Harness {
  const calls: Call[] = [];
  const toasts: [string, ToastTone | undefined][] = [];
  const listeners: [string, EventCallback][] = [];
  setTransport({
    kind: "websocket",
    invoke: (cmd, args = {}) => new Promise((resolve, reject) => void calls.push({ cmd, args, resolve, reject })),
    listen: (event, callback) => {
      const entry: [string, EventCallback] = [event, callback];
      listeners.push(entry);
      return () => void listeners.splice(listeners.indexOf(entry), 1);
    },
  });
  const container = document.createElement("div");
  document.body.append(container);
  const root: Root = createRoot(container);
  const shell = { toast: (text: string, tone?: ToastTone) => void toasts.push([text, tone]), go() {} };
  return {
    calls,
    toasts,
    container,
    sent: (cmd) => calls.filter((c) => c.cmd === cmd),
    emit(event, payload = null) {
      act(() => {
        for (const [name, callback] of [...listeners]) if (name === event) callback(payload);
      });
    },
    render(store, view) {
      act(() =>
        root.render(
          <HostProvider host={bridgeHost}>
            <ToolsProvider tools={bridgeTools}>
              <StoreProvider store={store} deps={quietStart}>
                <WorkflowsProvider workflows={workflowsFor(store)}>
                  <ShellContext.Provider value={shell}>{view}</ShellContext.Provider>
                </WorkflowsProvider>
              </StoreProvider>
            </ToolsProvider>
          </HostProvider>,
        ),
      );
    },
    unmount() {
      act(() => root.unmount());
      container.remove();
    },
  };
}

/** Sets a field's value the way typing does, so React sees the change. */
export function typeInto(el: HTMLInputElement | HTMLTextAreaElement, value: string): void {
  const proto = el instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

/** Lets answered commands run their continuations. */
export async function settle(): Promise<void> {
  await act(async () => {
    await Promise.resolve();
  });
}

/** A button in the document by its accessible name or text. */
export function buttonNamed(name: string): HTMLButtonElement {
  const found = [...document.querySelectorAll("button")].find(
    (b) => b.getAttribute("aria-label") === name || b.textContent === name,
  );
  if (!found) throw new Error(`no button ${name}`);
  return found;
}
