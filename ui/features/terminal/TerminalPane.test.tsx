// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { StoreProvider } from "../../state/store";
import { WorkspaceStore } from "../../state/workspaceStore";
import { initialState, reduce, type Action } from "../../state/reducer";
import { SessionClient } from "../../host/sessionClient";
import { ProjectChecks } from "../../state/checks";
import { ToolsProvider } from "../../state/pageTools";
import { StudioSync } from "../../state/studio";
import { filterAgents, type Agent, type WorkspaceState } from "../../state/model";
import { testHost, type TestHost } from "../../testing/testHost";
import { memoryStorage } from "../../testing/memoryStorage";
import { TerminalPane } from "./TerminalPane";
import { InstructionLine } from "./InstructionLine";
import type { TerminalTab } from "../../state/terminalTab";

let host: TestHost;
let sessions: SessionClient;
const tools = () => ({
  sessions,
  studio: new StudioSync(host.link, sessions),
  checks: new ProjectChecks(host.link, sessions),
});
let root: Root;
let container: HTMLElement;

beforeEach(() => {
  vi.stubGlobal("localStorage", memoryStorage());
  host = testHost();
  sessions = new SessionClient(host.link);
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** Agents a1..aN of alternating providers, all started; `failed` ids end up in error. */
function workspace(count: number, failed: string[] = []): WorkspaceState {
  let s = initialState("/game");
  for (let i = 1; i <= count; i++) {
    const id = `a${i}`;
    const provider = i % 2 ? "claude" : "codex";
    s = reduce(s, {
      type: "addAgent",
      id,
      provider,
      task: "ui",
      assignment: `job ${i}`,
      live: { command: provider, cwd: "/game" },
    });
    s = reduce(
      s,
      failed.includes(id)
        ? { type: "liveFailed", id, error: "no such tool" }
        : { type: "liveStarted", id, sessionId: `s${i}` },
    );
  }
  return s;
}

/** Mounts the pane the way the workspace view does: visible agents from the store, tab held outside. */
function mount(state: WorkspaceState, tab: TerminalTab = "all") {
  const store = new WorkspaceStore(state);
  const deps = { sessions, detectClis: () => new Promise<never>(() => {}) };
  function Holder() {
    const [current, setCurrent] = useState<TerminalTab>(tab);
    const [s, setS] = useState(store.getState());
    store.subscribe(() => setS(store.getState()));
    return (
      <TerminalPane agents={filterAgents(s.agents, s.filters)} now={Date.now()} tab={current} onTab={setCurrent} />
    );
  }
  act(() =>
    root.render(
      <ToolsProvider tools={tools()}>
        <StoreProvider store={store} deps={deps}>
          <Holder />
        </StoreProvider>
      </ToolsProvider>,
    ),
  );
  return store;
}

const q = (sel: string) => container.querySelector<HTMLElement>(sel);
const texts = (sel: string) => [...container.querySelectorAll<HTMLElement>(sel)].map((e) => e.textContent);
function click(el: Element | null) {
  act(() => (el as HTMLElement).click());
}
function tab(label: string) {
  click(
    [...container.querySelectorAll("[aria-label='Terminal views'] [role=tab]")].find((t) =>
      t.textContent?.startsWith(label),
    )!,
  );
}

describe("terminal pane", () => {
  it("counts visible agents on the feed tab and agents in error across filters on the events tab", () => {
    const state = {
      ...workspace(4, ["a2", "a3"]),
      filters: { query: "", providers: ["claude"], tasks: [], statuses: ["working"] },
    };
    mount(state);
    expect(texts("[aria-label='Terminal views'] [role=tab]")).toEqual(["all output1", "codex#2", "split", "events 2"]);
    expect(q(".tab-errors")?.textContent).toBe(" 2");
  });

  it("keeps the session strip complete under filters, selects the first agent when none is", () => {
    // The emulator only needs to open here; what it draws is checked in the browser.
    vi.stubGlobal("matchMedia", () => ({
      matches: false,
      addListener() {},
      removeListener() {},
      addEventListener() {},
      removeEventListener() {},
    }));
    vi.stubGlobal(
      "ResizeObserver",
      class {
        observe() {}
        disconnect() {}
      },
    );
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    const store = mount({
      ...workspace(3),
      selectedAgentId: "",
      filters: { query: "job 2", providers: [], tasks: [], statuses: [] },
    });
    tab("terminal");
    expect(store.getState().selectedAgentId).toBe("a1");
    expect(texts("[aria-label='Agent sessions'] [role=tab]").map((t) => t?.replace(/^\W+/, ""))).toEqual([
      "claude-code#1",
      "codex#1",
      "claude-code#2",
    ]);
    click(container.querySelectorAll("[aria-label='Agent sessions'] [role=tab]")[1]);
    expect(store.getState().selectedAgentId).toBe("a2");
    expect(q(".meta-line")?.textContent).toBe("job 2uilive in /game");
  });

  it("shows the feed's empty states and clears the filters from them", () => {
    mount(initialState("/game"));
    expect(q(".empty-title")?.textContent).toBe("Nothing running yet");
    act(() => root.unmount());
    root = createRoot(container);

    const store = mount({
      ...workspace(2),
      filters: { query: "nothing matches", providers: [], tasks: [], statuses: [] },
    });
    expect(q(".empty-title")?.textContent).toBe("No agents match these filters");
    click([...container.querySelectorAll("button")].find((b) => b.textContent === "clear filters")!);
    expect(store.getState().filters.query).toBe("");
    expect(texts(".log-agent")).toContain("codex#1");
  });

  it("lists events newest first and offers select only for agents that still exist", () => {
    let state = workspace(2);
    state = reduce(state, { type: "remove", id: "a2" });
    const store = mount(state, "events");
    const rows = texts(".event-row .event-text");
    expect(rows[0]).toBe("Codex #1 session closed");
    expect(rows.length).toBe(state.events.length);
    const selects = [...container.querySelectorAll(".event-row")].filter((r) => r.querySelector(".term-link"));
    expect(selects.every((r) => r.textContent?.includes("Claude Code #1"))).toBe(true);
    click(selects[0].querySelector(".term-link"));
    expect(store.getState().selectedAgentId).toBe("a1");
  });

  it("keeps the split view's status lines current under a listing that ignores them", () => {
    const state = workspace(2);
    const store = new WorkspaceStore(state);
    const deps = { sessions, detectClis: () => new Promise<never>(() => {}) };
    // The workspace view hands the pane a listing that keeps its records when only a status line changes.
    act(() =>
      root.render(
        <ToolsProvider tools={tools()}>
          <StoreProvider store={store} deps={deps}>
            <TerminalPane agents={state.agents} now={Date.now()} tab="split" onTab={() => {}} />
          </StoreProvider>
        </ToolsProvider>,
      ),
    );
    act(() => store.dispatch({ type: "liveLine", sessionId: "s2", text: "compiling map" }));
    expect(texts(".split-line")).toContain("real session: compiling map");
  });

  it("shows why an agent has no terminal yet", () => {
    let state = initialState("/game");
    state = reduce(state, {
      type: "addAgent",
      id: "a1",
      provider: "claude",
      task: "ui",
      assignment: "",
      live: { command: "claude", cwd: "/game" },
    });
    mount(state, "agent");
    expect(q(".empty-title")?.textContent).toBe("Session has not started");
    expect(q(".empty-text")?.textContent).toBe("starting");
  });
});

describe("instruction line", () => {
  function running(): Agent {
    return workspace(1).agents[0];
  }
  function type(input: HTMLInputElement, value: string) {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      setter.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }
  function key(input: HTMLInputElement, k: string) {
    const event = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true });
    act(() => void input.dispatchEvent(event));
    return event.defaultPrevented;
  }

  it("sends the text as typed plus a carriage return, never a blank line, and recalls it", () => {
    act(() => root.render(<InstructionLine agent={running()} client={sessions} />));
    const input = q("input") as HTMLInputElement;
    expect(input.getAttribute("aria-label")).toBe("Instruction for claude-code#1");
    type(input, "   ");
    key(input, "Enter");
    type(input, " ls");
    key(input, "Enter");
    expect(host.sent("pty_write")).toEqual([{ id: "s1", data: " ls\r" }]);
    expect(input.value).toBe("");
    expect(key(input, "ArrowUp")).toBe(true);
    expect(input.value).toBe(" ls");
    expect(key(input, "ArrowDown")).toBe(true);
    expect(input.value).toBe("");
    expect(key(input, "ArrowDown")).toBe(false);
  });

  it("is disabled without an agent or with an ended session", () => {
    const ended = reduce(workspace(1), { type: "liveExited", sessionId: "s1", code: 0 } as Action).agents[0];
    act(() => root.render(<InstructionLine agent={ended} client={sessions} />));
    expect((q("input") as HTMLInputElement).disabled).toBe(true);
    act(() => root.render(<InstructionLine agent={undefined} client={sessions} />));
    const input = q("input") as HTMLInputElement;
    expect([input.disabled, input.placeholder, input.getAttribute("aria-label")]).toEqual([
      true,
      "select an agent first",
      "Instruction",
    ]);
    expect(q(".instr-hint")?.textContent).toBe("no agent selected");
  });
});
