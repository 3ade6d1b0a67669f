// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport, type EventCallback, type Transport } from "../host/bridge";
import { initialState, reduce } from "../state/reducer";
import { StoreProvider } from "../state/store";
import { memoryStorage } from "../testing/memoryStorage";
import { quietStart } from "../testing/quietStart";
import { WorkspaceStore } from "../state/workspaceStore";
import { ShellProvider } from "./ShellProvider";
import { TopBar } from "./TopBar";
import { HostProvider } from "../state/hostContext";
import { ToolsProvider } from "../state/pageTools";
import { bridgeHost, bridgeTools } from "../testing/viewHarness";

// The desktop window's bridge as the top bar sees it: window operations answered, resizes on demand.
function desktopWindow() {
  const calls: string[] = [];
  const resized = new Set<EventCallback>();
  let maximized = false;
  const transport: Transport = {
    kind: "desktop",
    async invoke(cmd) {
      calls.push(cmd);
      if (cmd === "window.is_maximized") return maximized;
      return null;
    },
    listen(event, callback) {
      if (event === "window-resized") resized.add(callback);
      return () => void resized.delete(callback);
    },
  };
  return {
    transport,
    calls,
    resize(next: boolean) {
      maximized = next;
      for (const cb of resized) cb({ maximized: next });
    },
  };
}

describe("top bar", () => {
  let root: Root;
  let container: HTMLElement;
  let win: ReturnType<typeof desktopWindow>;
  beforeEach(() => {
    vi.stubGlobal("localStorage", memoryStorage());
    win = desktopWindow();
    setTransport(win.transport);
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    vi.unstubAllGlobals();
  });

  async function show(state = initialState("/games/obby")) {
    const store = new WorkspaceStore(state);
    await act(async () =>
      root.render(
        <HostProvider host={bridgeHost}>
          <ToolsProvider tools={bridgeTools}>
            <StoreProvider store={store} deps={quietStart}>
              <ShellProvider>
                <TopBar route="workspace" minimal={false} />
              </ShellProvider>
            </StoreProvider>
          </ToolsProvider>
        </HostProvider>,
      ),
    );
    return store;
  }

  const press = (target: Element, detail: number) =>
    act(() => void target.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, detail })));

  it("moves the window from empty space, toggles it on a double-click, and leaves controls alone", async () => {
    await show();
    const bar = container.querySelector(".topbar")!;
    win.calls.length = 0;
    press(container.querySelector(".topbar-fill")!, 1);
    press(container.querySelector(".topbar-fill")!, 2);
    expect(win.calls).toEqual(["window.start_dragging", "window.toggle_maximize"]);

    win.calls.length = 0;
    for (const control of bar.querySelectorAll("a, button, .brand-logo, .nav-count")) press(control, 1);
    expect(win.calls).toEqual([]);
  });

  it("names the maximize button after the window's state, also when the system maximizes", async () => {
    await show();
    const names = () => [...container.querySelectorAll(".winctl button")].map((b) => b.getAttribute("aria-label"));
    expect(names()).toEqual(["Minimize", "Maximize", "Close"]);
    await act(async () => win.resize(true));
    expect(names()).toEqual(["Minimize", "Restore", "Close"]);
    await act(async () => win.resize(false));
    expect(names()).toEqual(["Minimize", "Maximize", "Close"]);
  });

  it("counts only working agents as working and shows errors only when there are some", async () => {
    let state = initialState("/games/obby");
    const add = (id: string) => {
      state = reduce(state, {
        type: "addAgent",
        id,
        provider: "codex",
        task: "ui",
        assignment: "",
        live: { command: "codex", cwd: "/" },
      });
      state = reduce(state, { type: "liveStarted", id, sessionId: `s-${id}` });
    };
    for (const id of ["a", "b", "c", "d"]) add(id);
    state = reduce(state, { type: "liveExited", sessionId: "s-c", code: 2 });
    const store = await show(state);
    const status = container.querySelector(".project-status")!;
    expect(status.textContent).toBe("3 working1 error");
    expect(status.getAttribute("title")).toBe("Real agent sessions");

    // Agents waiting for an answer are counted apart, and no longer as working.
    act(() => {
      for (const id of ["a", "b"])
        store.dispatch({ type: "liveStatus", sessionId: `s-${id}`, status: "waiting", reason: "", summary: "" });
    });
    expect(container.querySelector(".project-status")!.textContent).toBe("2 need you1 working1 error");
  });
});
