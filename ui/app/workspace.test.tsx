// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultLayout, type Layout } from "../state/paneLayout";
import { initialState, reduce, LOG_LIMIT } from "../state/reducer";
import { StoreProvider } from "../state/store";
import { WorkspaceStore } from "../state/workspaceStore";
import type { Agent, WorkspaceState } from "../state/model";
import { memoryStorage } from "../testing/memoryStorage";
import { quietStart } from "../testing/quietStart";
import { dragBegins, narrowPanes } from "../layout/paneDrag";
import { sameListing } from "../layout/visibleAgents";
import { HostProvider } from "../state/hostContext";
import { pageWorkflows, WorkflowsProvider } from "../workflows/pageWorkflows";
import { bridgeHost, bridgeTools } from "../testing/viewHarness";
import { ToolsProvider } from "../state/pageTools";

const renders = new Map<string, number>();
const count = (key: string) => renders.set(key, (renders.get(key) ?? 0) + 1);
vi.mock("../features/agents/AgentsPane", () => ({
  AgentsPane: () => {
    count("agents");
    return null;
  },
}));
vi.mock("../features/terminal/TerminalPane", () => ({
  TerminalPane: () => {
    count("terminal");
    return null;
  },
}));
vi.mock("../features/explorer/ExplorerPane", () => ({
  ExplorerPane: () => {
    count("explorer");
    return null;
  },
}));

const { WorkspaceView } = await import("./WorkspaceView");

describe("drag threshold", () => {
  it.each([
    [{ x: 5, y: 0 }, false],
    [{ x: 0, y: -5 }, false],
    [{ x: 3, y: 4 }, false],
    [{ x: 6, y: 0 }, true],
    [{ x: 0, y: -6 }, true],
    [{ x: 4.3, y: 4.3 }, true],
  ])("a move to %j begins a drag: %s", (to, begins) => {
    expect(dragBegins({ x: 0, y: 0 }, to)).toBe(begins);
  });
});

describe("narrow stack", () => {
  const columns = (...cols: string[][]): Layout =>
    ({
      cols: cols.map((panes, i) => ({
        id: `c${i}`,
        size: 100 / cols.length,
        panes: panes.map((id) => ({ id, size: 100 / panes.length })),
      })),
    }) as Layout;
  it.each([
    [defaultLayout(), ["agents", "terminal", "inspector", "explorer"]],
    [
      columns(["explorer", "preview"], ["inspector", "terminal", "agents"]),
      ["preview", "agents", "terminal", "inspector", "explorer"],
    ],
    [columns(["terminal"]), ["terminal"]],
  ])("orders the panes of %j in the fixed order", (layout, order) => {
    expect(narrowPanes(layout)).toEqual(order);
  });
});

function busyState(count: number): WorkspaceState {
  let s = initialState("/game");
  for (let i = 0; i < count; i++) {
    s = reduce(s, {
      type: "addAgent",
      id: `a${i}`,
      provider: "claude",
      task: "ui",
      assignment: "",
      live: { command: "claude", cwd: "/game" },
    });
    s = reduce(s, { type: "liveStarted", id: `a${i}`, sessionId: `s${i}` });
  }
  while (s.logs.length < LOG_LIMIT) s = reduce(s, { type: "updateAgent", id: "a0", patch: {} });
  return s;
}

describe("visible agents", () => {
  const base = busyState(2).agents;
  const edit = (i: number, change: (a: Agent) => Agent) => base.map((a, j) => (j === i ? change(a) : a));
  it.each<[string, Agent[], boolean]>([
    [
      "a status line",
      edit(1, (a) => ({ ...a, lastActiveAt: a.lastActiveAt + 5, live: { ...a.live, lastLine: "Building" } })),
      true,
    ],
    ["a new status", edit(1, (a) => ({ ...a, status: "error" })), false],
    ["an end of the session", edit(0, (a) => ({ ...a, live: { ...a.live, running: false, exitCode: 1 } })), false],
    ["a new label", edit(0, (a) => ({ ...a, label: "UI pass" })), false],
    ["one agent fewer", base.slice(1), false],
  ])("keep their listing after %s: %s", (_, next, same) => {
    expect(sameListing(base, next)).toBe(same);
  });
});

describe("workspace view", () => {
  let root: Root;
  let container: HTMLElement;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.stubGlobal("localStorage", memoryStorage());
    // The narrow stack: the same view layer without the panel widget's measuring.
    vi.stubGlobal("matchMedia", () => ({ matches: true, addEventListener() {}, removeEventListener() {} }));
    renders.clear();
    container = document.createElement("div");
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("re-renders no pane on a status line, with 50 agents and 900 log records, but does on the clock", () => {
    const store = new WorkspaceStore(busyState(50));
    act(() =>
      root.render(
        <HostProvider host={bridgeHost}>
          <ToolsProvider tools={bridgeTools}>
            <StoreProvider store={store} deps={quietStart}>
              <WorkflowsProvider workflows={pageWorkflows(bridgeHost, store, bridgeTools.sessions)}>
                <WorkspaceView />
              </WorkflowsProvider>
            </StoreProvider>
          </ToolsProvider>
        </HostProvider>,
      ),
    );
    expect(store.getState().logs).toHaveLength(LOG_LIMIT);
    expect([...container.querySelectorAll("[data-pane]")].map((p) => p.getAttribute("data-pane"))).toEqual([
      "agents",
      "terminal",
      "inspector",
      "explorer",
    ]);
    const before = new Map(renders);

    act(() => store.dispatch({ type: "liveLine", sessionId: "s7", text: "Compiling shaders" }));
    expect(renders).toEqual(before);

    act(() => vi.advanceTimersByTime(1000));
    expect(renders.get("agents")).toBe(before.get("agents")! + 1);
    expect(renders.get("terminal")).toBe(before.get("terminal")! + 1);
    expect(renders.get("explorer")).toBe(before.get("explorer"));

    act(() => store.dispatch({ type: "liveExited", sessionId: "s7", code: 1 }));
    expect(renders.get("agents")).toBe(before.get("agents")! + 2);
  });
});
