// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useSelector } from "../../state/store";
import { WorkspaceStore } from "../../state/workspaceStore";
import { initialState, reduce } from "../../state/reducer";
import { filterAgents, type WorkspaceState } from "../../state/model";
import { AgentsPane } from "./AgentsPane";
import { formatAgo } from "../../kit/format";

// Every drawn row writes its age once, so the calls count row redraws.
vi.mock("../../kit/format", async (original) => {
  const real = await original<typeof import("../../kit/format")>();
  return { ...real, formatAgo: vi.fn(real.formatAgo) };
});
const NOW = 1_700_000_000_000;
import type { TerminalTab } from "../../state/terminalTab";
import { buttonNamed, harness, type Harness } from "../../testing/viewHarness";

let h: Harness;
let tabs: TerminalTab[];
let newAgent: number;

function Pane() {
  const agents = useSelector((s) => filterAgents(s.agents, s.filters));
  return (
    <AgentsPane
      agents={agents}
      now={NOW}
      onTab={(t) => void tabs.push(t)}
      onNewAgent={() => void newAgent++}
      onConfigure={() => {}}
    />
  );
}

function mount(state: WorkspaceState): WorkspaceStore {
  const store = new WorkspaceStore(state);
  h.render(store, <Pane />);
  return store;
}

function withRunning(count: number): WorkspaceState {
  let s = initialState("/game");
  for (let i = 0; i < count; i++) {
    s = reduce(s, {
      type: "addAgent",
      id: `a${i}`,
      provider: i === 2 ? "gemini" : "claude",
      task: "ui",
      assignment: `job ${i}`,
      live: { command: "claude", cwd: "/game" },
    });
    s = reduce(s, { type: "liveStarted", id: `a${i}`, sessionId: `s${i}` });
  }
  return s;
}

const text = () => h.container.textContent ?? "";

beforeEach(() => {
  tabs = [];
  newAgent = 0;
  h = harness();
});
afterEach(() => h.unmount());

describe("AgentsPane", () => {
  it("shows each empty state with its own way out", () => {
    const store = mount(initialState("/game"));
    expect(text()).toContain("No agents yet");
    act(() => buttonNamed("New agent").click());
    expect(newAgent).toBe(1);

    act(() =>
      store.dispatch({
        type: "addAgent",
        id: "x",
        provider: "claude",
        task: "ui",
        assignment: "",
        live: { command: "claude", cwd: "/g" },
      }),
    );
    act(() => store.dispatch({ type: "setFilters", patch: { providers: ["codex"] } }));
    expect(text()).toContain("No agents match these filters");
    expect(text()).toContain("0 of 1");
    act(() => buttonNamed("Clear filters").click());
    expect(text()).toContain("1 sessions");
  });

  it("counts over every agent and redraws only the row whose status line changed", () => {
    let s = withRunning(3);
    s = reduce(s, { type: "liveFailed", id: "a1", error: "x" });
    const store = mount(reduce(s, { type: "setFilters", patch: { query: "job 0" } }));
    expect(text()).toMatch(/2 working.*1 error/);
    expect(text()).not.toContain("waiting");
    act(() => store.dispatch({ type: "resetFilters" }));

    const list = h.container.querySelector("ul")!;
    vi.mocked(formatAgo).mockClear();
    act(() => store.dispatch({ type: "liveLine", sessionId: "s2", text: "Compiling shaders" }));
    expect(vi.mocked(formatAgo).mock.calls).toHaveLength(1);
    const items = [...list.querySelectorAll("li")];
    expect(items[2].textContent).toContain("Compiling shaders");
  });

  it("selects on a press and opens the agent's terminal on a double press", () => {
    const store = mount(withRunning(2));
    const first = h.container.querySelector<HTMLButtonElement>("li .arow-hit")!;
    expect(first.getAttribute("aria-label")).toBe("Claude Code #1, UI, working");
    act(() => first.click());
    expect(store.getState().selectedAgentId).toBe("a0");
    expect(first.getAttribute("aria-pressed")).toBe("true");
    expect(tabs).toEqual([]);
    act(() => store.dispatch({ type: "selectAgent", id: "a1" }));
    act(() => first.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    expect(store.getState().selectedAgentId).toBe("a0");
    expect(tabs).toEqual(["agent"]);
  });
});
