// @vitest-environment jsdom
import { act, memo } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { StoreProvider, useAgent, useStore, useVisibleAgentIds } from "./store";
import { WorkspaceStore, startWorkspace, type StartDeps } from "./workspaceStore";
import { initialState, reduce, LOG_LIMIT, type Action } from "./reducer";
import { SessionClient } from "../host/sessionClient";
import { STATUS_LINE_MS } from "./statusLines";
import { testHost, type TestHost } from "../testing/testHost";
import { memoryStorage } from "../testing/memoryStorage";
import { LAYOUT_KEY, addPane, defaultLayout } from "./paneLayout";
import type { CliRecord, WorkspaceState } from "./model";

let host: TestHost;
let sessions: SessionClient;
let detected: { resolve: (clis: CliRecord[]) => void; reject: (e: string) => void };
let deps: StartDeps;

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("localStorage", memoryStorage());
  host = testHost();
  sessions = new SessionClient(host.link);
  deps = {
    sessions,
    detectClis: () =>
      new Promise<CliRecord[]>((resolve, reject) => {
        host.calls.push({ cmd: "detect_clis", args: undefined });
        detected = { resolve, reject };
      }),
  };
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** A store with `count` running agents (session ids s0, s1, ...) and a full log. */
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

describe("start-up", () => {
  it("ends no session, detects tools, then follows session activity and ends", async () => {
    const store = new WorkspaceStore(busyState(1));
    const stop = startWorkspace(store, deps);
    expect(host.calls.map((c) => c.cmd)).toEqual(["detect_clis", "pty_attach"]);
    expect(host.listened().sort()).toEqual(["pty-attached", "pty-data", "pty-exit", "pty-replay", "pty-status"]);

    const clis = [{ provider: "claude", command: "claude", installed: true, path: "/bin/claude", version: "2.0" }];
    detected.resolve(clis);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().clis).toBe(clis);

    sessions.kill("s0");
    host.emit("pty-exit", { id: "s0", code: 143 });
    expect(store.getState().agents[0]).toMatchObject({ status: "idle", live: { lastLine: "stopped by you" } });
    stop();
  });

  it("takes up the host's running sessions as they are, and lets go of those it no longer runs", async () => {
    let state = reduce(busyState(1), {
      type: "addAgent",
      id: "b",
      provider: "codex",
      task: "",
      assignment: "",
      live: { command: "codex", cwd: "/game" },
    });
    state = { ...state, agents: state.agents.map((a) => (a.id === "b" ? { ...a, restored: true } : a)) };
    const store = new WorkspaceStore(state);
    sessions.onData("s0", () => {});
    host.emit("pty-data", { id: "s0", data: "shown before the link was lost" });
    const stop = startWorkspace(store, deps);
    const token = host.sent("pty_attach")[0].token;
    // Output sent before the replay is in the replay: the replay takes its place.
    host.emit("pty-data", { id: "sb", data: "late " });
    host.emit("pty-replay", { id: "sb", token: "another page's", data: "not ours" });
    host.emit("pty-replay", { id: "sb", token, data: "all of it" });
    host.emit("pty-data", { id: "sb", data: ", then more" });
    host.emit("pty-attached", {
      token,
      sessions: [
        { id: "sb", agent: "b", status: "waiting", reason: "Allow edit?", summary: "Allow edit?" },
        { id: "rojo-b-1", agent: "", status: "working", reason: "", summary: "" },
      ],
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(sessions.buffer("sb")).toBe("all of it, then more");
    const [a0, b] = store.getState().agents;
    expect(b).toMatchObject({ status: "waiting", live: { running: true, sessionId: "sb", lastLine: "Allow edit?" } });
    expect(b.restored).toBeUndefined();
    // s0 is gone from the host: listed as from the last run, to resume.
    expect(a0).toMatchObject({ status: "idle", restored: true, live: { running: false } });
    expect(host.sent("pty_kill_all")).toEqual([]);
    stop();
  });

  it("leaves the tools unknown when detection fails", async () => {
    const store = new WorkspaceStore(initialState());
    startWorkspace(store, deps)();
    detected.reject("detection failed");
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().clis).toBeNull();
  });

  it("saves the layout at start and whenever it changes", () => {
    const store = new WorkspaceStore(initialState());
    const stop = startWorkspace(store, deps);
    expect(JSON.parse(localStorage.getItem(LAYOUT_KEY)!)).toEqual(defaultLayout());
    const layout = addPane(defaultLayout(), "preview");
    store.dispatch({ type: "setLayout", layout });
    expect(JSON.parse(localStorage.getItem(LAYOUT_KEY)!)).toEqual(layout);
    stop();
    store.dispatch({ type: "resetLayout" });
    expect(JSON.parse(localStorage.getItem(LAYOUT_KEY)!)).toEqual(layout);
  });
});

describe("status-line throttle", () => {
  function started() {
    const store = new WorkspaceStore(busyState(2));
    const seen: Action[] = [];
    const dispatch = store.dispatch;
    store.dispatch = (action) => {
      seen.push(action);
      dispatch(action);
    };
    const stop = startWorkspace(store, deps);
    return { store, stop, lines: () => seen.filter((a) => a.type === "liveLine") };
  }

  it("turns 50 chunks within 300 ms into one line, 400 ms after the first, read when it fires", () => {
    const { store, lines } = started();
    for (let i = 0; i < 50; i++) {
      host.emit("pty-data", { id: "s0", data: `step ${i} of work\n` });
      vi.advanceTimersByTime(6);
    }
    expect(lines()).toEqual([]);
    vi.advanceTimersByTime(STATUS_LINE_MS - 300 - 1);
    expect(lines()).toEqual([]);
    host.emit("pty-data", { id: "s0", data: "Final words\n" });
    vi.advanceTimersByTime(1);
    expect(lines()).toEqual([{ type: "liveLine", sessionId: "s0", text: "Final words" }]);
    expect(store.getState().agents[0].live.lastLine).toBe("Final words");

    host.emit("pty-data", { id: "s0", data: "More output\n" });
    vi.advanceTimersByTime(STATUS_LINE_MS);
    expect(lines()).toHaveLength(2);
  });

  it("keeps sessions apart", () => {
    const { lines } = started();
    host.emit("pty-data", { id: "s0", data: "First session\n" });
    vi.advanceTimersByTime(200);
    host.emit("pty-data", { id: "s1", data: "Second session\n" });
    vi.advanceTimersByTime(200);
    expect(lines().map((a) => a.type === "liveLine" && a.sessionId)).toEqual(["s0"]);
    vi.advanceTimersByTime(200);
    expect(lines().map((a) => a.type === "liveLine" && a.sessionId)).toEqual(["s0", "s1"]);
  });

  it("cancels pending lines and stops following on teardown", () => {
    const { stop, lines, store } = started();
    host.emit("pty-data", { id: "s0", data: "Pending line\n" });
    stop();
    vi.advanceTimersByTime(STATUS_LINE_MS * 2);
    host.emit("pty-exit", { id: "s0", code: 0 });
    expect(lines()).toEqual([]);
    expect(store.getState().agents[0].status).toBe("working");
  });
});

describe("React bindings", () => {
  let root: Root;
  let container: HTMLElement;
  beforeEach(() => {
    container = document.createElement("div");
    root = createRoot(container);
  });
  afterEach(() => act(() => root.unmount()));

  it("re-renders only the changed agent's row on a status line, with 50 agents and 900 log records", () => {
    const store = new WorkspaceStore(busyState(50));
    const renders = new Map<string, number>();
    const count = (key: string) => renders.set(key, (renders.get(key) ?? 0) + 1);
    const Row = memo(function Row({ id }: { id: string }) {
      const agent = useAgent(id)!;
      count(id);
      return <li>{agent.live.lastLine}</li>;
    });
    function List() {
      const ids = useVisibleAgentIds();
      count("list");
      return (
        <ul>
          {ids.map((id) => (
            <Row key={id} id={id} />
          ))}
        </ul>
      );
    }
    act(() =>
      root.render(
        <StoreProvider store={store} deps={deps}>
          <List />
        </StoreProvider>,
      ),
    );
    expect(store.getState().logs).toHaveLength(LOG_LIMIT);
    const before = new Map(renders);

    act(() => store.dispatch({ type: "liveLine", sessionId: "s7", text: "Compiling shaders" }));
    const changed = [...renders].filter(([key, n]) => before.get(key) !== n).map(([key]) => key);
    expect(changed).toEqual(["a7"]);
    expect(container.querySelectorAll("li")[7].textContent).toBe("Compiling shaders");

    act(() => store.dispatch({ type: "setFilters", patch: { query: "#8" } }));
    expect(container.querySelectorAll("li")).toHaveLength(1);
  });

  it("hands out one (state, dispatch) pair until the state changes", () => {
    const store = new WorkspaceStore(initialState());
    const pairs: unknown[] = [];
    function Probe({ tick }: { tick: number }) {
      pairs.push(useStore());
      return <span>{tick}</span>;
    }
    const view = (tick: number) => (
      <StoreProvider store={store} deps={deps}>
        <Probe tick={tick} />
      </StoreProvider>
    );
    act(() => root.render(view(1)));
    act(() => root.render(view(2)));
    expect(pairs[pairs.length - 1]).toBe(pairs[0]);
    act(() => store.dispatch({ type: "selectAgent", id: "x" }));
    expect(pairs[pairs.length - 1]).not.toBe(pairs[0]);
  });

  it("refuses to read the store outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Lost() {
      useStore();
      return null;
    }
    expect(() => act(() => root.render(<Lost />))).toThrow("useStore outside StoreProvider");
  });
});
