// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport, type Transport } from "../core/bridge";
import { StoreProvider } from "../core/store";
import { WorkspaceStore, type StartDeps } from "../core/workspaceStore";
import { initialState, reduce } from "../core/reducer";
import { ShellContext, type ToastTone } from "../core/shell/context";
import { NewAgentDialog, STATUS_DEBOUNCE_MS } from "./NewAgentDialog";
import type { RepoStatus } from "./agents/newAgent";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

interface Call {
  cmd: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: string): void;
}

let calls: Call[];
let toasts: [string, ToastTone | undefined][];
let root: Root;
let container: HTMLDivElement;
let store: WorkspaceStore;
let closed: number;
let started: number;

const transport: Transport = {
  kind: "websocket",
  invoke: (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      calls.push({ cmd, args, resolve, reject });
    }),
  listen: () => () => undefined,
};
const deps: StartDeps = {
  sessions: { killAll() {}, onActivity: () => () => {}, onExit: () => () => {}, extractLastLine: () => "", wasStopped: () => false },
  detectClis: () => new Promise(() => {}),
};

const ready: RepoStatus = { git_installed: true, is_repo: true, root: "/game", branch: "main", has_commits: true };
const sent = (cmd: string) => calls.filter((c) => c.cmd === cmd);
const input = () => container.ownerDocument.querySelector<HTMLInputElement>("#new-agent-folder")!;
const startButton = () =>
  [...document.querySelectorAll<HTMLButtonElement>(".dialog-foot button")].find((b) => b.textContent?.startsWith("Start") || b.textContent === "Creating worktree")!;

function type(el: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const proto = el instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

async function flush() {
  await act(async () => {
    await Promise.resolve();
  });
}

function render(open = true) {
  act(() =>
    root.render(
      <StoreProvider store={store} deps={deps}>
        <ShellContext.Provider value={{ toast: (text, tone) => void toasts.push([text, tone]), go() {} }}>
          <NewAgentDialog open={open} onClose={() => closed++} onStarted={() => started++} />
        </ShellContext.Provider>
      </StoreProvider>,
    ),
  );
}

beforeEach(() => {
  vi.useFakeTimers();
  calls = [];
  toasts = [];
  closed = 0;
  started = 0;
  setTransport(transport);
  let state = initialState("/game");
  state = reduce(state, {
    type: "setClis",
    clis: [
      { provider: "claude", command: "claude", installed: true, path: "/bin/claude", version: "2.0" },
      { provider: "codex", command: "codex", installed: false, path: null, version: null },
    ],
  });
  store = new WorkspaceStore(state);
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
});

describe("repository status", () => {
  it("asks once per pause in typing and drops an answer about an older folder text", async () => {
    render();
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS - 1));
    expect(sent("git_repo_status")).toHaveLength(0);
    act(() => type(input(), "/gam"));
    act(() => type(input(), "/game/sub "));
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS));
    expect(sent("git_repo_status").map((c) => c.args)).toEqual([{ path: "/game/sub" }]);

    act(() => type(input(), "/elsewhere"));
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS));
    // The answer for /game/sub arrives after the field moved on: it must not show.
    sent("git_repo_status")[0].resolve(ready);
    await flush();
    expect(document.body.textContent).not.toContain("Own worktree on branch");
    sent("git_repo_status")[1].resolve({ ...ready, is_repo: false, has_commits: false, root: null });
    await flush();
    expect(document.body.textContent).toContain("This folder isn't a git repository");
  });
});

describe("Start", () => {
  async function readyDialog() {
    render();
    act(() => vi.advanceTimersByTime(STATUS_DEBOUNCE_MS));
    sent("git_repo_status")[0].resolve(ready);
    await flush();
    expect(document.body.textContent).toContain("Own worktree on branch vexlor/claude-code-1");
  }

  it("makes the worktree, adds the agent there, starts its session and reports the branch returned", async () => {
    await readyDialog();
    act(() => startButton().click());
    expect(startButton().textContent).toBe("Creating worktree");
    expect(sent("worktree_create").map((c) => c.args)).toEqual([{ repo: "/game", name: "claude-code#1" }]);
    sent("worktree_create")[0].resolve({ repo: "/game", path: "/game/.vexlor/worktrees/claude-code-1-2", branch: "vexlor/claude-code-1-2", base: "main" });
    await flush();

    const [agent] = store.getState().agents;
    expect(agent).toMatchObject({ provider: "claude", task: "scripting", assignment: "Daily reward system with streaks" });
    expect(agent.live).toMatchObject({ command: "claude", cwd: "/game/.vexlor/worktrees/claude-code-1-2" });
    expect(sent("pty_spawn").map((c) => c.args)).toMatchObject([{ program: "claude", cwd: "/game/.vexlor/worktrees/claude-code-1-2", cols: 120, rows: 32, args: [] }]);
    expect(toasts).toEqual([["Starting claude on branch vexlor/claude-code-1-2", "ok"]]);
    expect([started, closed]).toEqual([1, 1]);
  });

  it("keeps the dialog open with the host's text when the worktree cannot be made", async () => {
    await readyDialog();
    act(() => startButton().click());
    sent("worktree_create")[0].reject("fatal: not a valid object name");
    await flush();
    expect(document.body.textContent).toContain("Could not create the worktree: fatal: not a valid object name");
    expect(store.getState().agents).toEqual([]);
    expect(startButton().disabled).toBe(false);
    expect(closed).toBe(0);
  });

  it("starts in the folder itself before any status answer, from Ctrl+Enter, only when it can start", async () => {
    render();
    const area = document.querySelector("textarea")!;
    act(() => type(input(), "   "));
    act(() => area.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true })));
    expect(store.getState().agents).toHaveLength(0);

    act(() => type(input(), "/game"));
    act(() => type(area, "  Shop flow  "));
    act(() => area.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true })));
    await flush();
    expect(sent("worktree_create")).toHaveLength(0);
    expect(store.getState().agents[0]).toMatchObject({ assignment: "Shop flow", live: { cwd: "/game" } });
    expect(toasts).toEqual([["Starting claude in a real terminal", "ok"]]);
  });
});
