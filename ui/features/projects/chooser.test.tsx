// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport, type Transport } from "../../host/bridge";
import type { CliRecord } from "../../state/model";
import { initialState } from "../../state/reducer";
import { StoreProvider } from "../../state/store";
import { hostCommands, pageLink } from "../../host/commands";
import { memoryStorage } from "../../testing/memoryStorage";
import { quietStart } from "../../testing/quietStart";
import { WorkspaceStore, type StartDeps } from "../../state/workspaceStore";
import { ProjectChooser } from "./ProjectChooser";
import { ShellProvider } from "../../chrome/ShellProvider";
import { HostProvider } from "../../state/hostContext";
import { bridgeHost } from "../../testing/viewHarness";

// Agent tool detection goes through the bridge, so the test answers it like any other host call.
const deps: StartDeps = { ...quietStart, detectClis: () => hostCommands(pageLink).detectClis() };

// Host answers the test releases by hand, so their order against the user's typing is chosen.
function slowHost() {
  const waiting = new Map<string, (value: unknown) => void>();
  const transport: Transport = {
    kind: "websocket",
    invoke: (cmd) => new Promise((resolve) => waiting.set(cmd, resolve)),
    listen: () => () => undefined,
  };
  return {
    transport,
    async answer(cmd: string, value: unknown) {
      await act(async () => waiting.get(cmd)!(value));
    },
  };
}

const record = (provider: string, installed: boolean, version: string | null = null): CliRecord => ({
  provider,
  command: provider,
  installed,
  path: installed ? `/usr/bin/${provider}` : null,
  version,
});

describe("project chooser", () => {
  let root: Root;
  let container: HTMLElement;
  let host: ReturnType<typeof slowHost>;
  let store: WorkspaceStore;
  beforeEach(async () => {
    vi.stubGlobal("localStorage", memoryStorage());
    host = slowHost();
    setTransport(host.transport);
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
    store = new WorkspaceStore(initialState());
    await act(async () =>
      root.render(
        <HostProvider host={bridgeHost}>
          <StoreProvider store={store} deps={deps}>
            <ShellProvider>
              <ProjectChooser />
            </ShellProvider>
          </StoreProvider>
        </HostProvider>,
      ),
    );
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    vi.unstubAllGlobals();
  });

  const input = () => container.querySelector<HTMLInputElement>(".chooser input")!;
  const open = () => container.querySelector<HTMLButtonElement>("button[type='submit']")!;
  const type = (text: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input(), text);
      input().dispatchEvent(new Event("input", { bubbles: true }));
    });

  it("fills in the suggested folder and opens it by its name", async () => {
    expect(open().disabled).toBe(true);
    expect(open().textContent).toBe("Open project");
    await host.answer("default_project_dir", "/home/ana/Documents/Vexlor/pet-paradise");
    expect(input().value).toBe("/home/ana/Documents/Vexlor/pet-paradise");
    expect(open().textContent).toBe("Open pet-paradise");
    act(() => open().click());
    expect(store.getState().projectDir).toBe("/home/ana/Documents/Vexlor/pet-paradise");
  });

  it("keeps what the user typed over a suggestion that arrives later, trimmed when opened", async () => {
    type("  /srv/obby  ");
    await host.answer("default_project_dir", "/home/ana/Documents/Vexlor/pet-paradise");
    expect(input().value).toBe("  /srv/obby  ");
    act(() => open().click());
    expect(store.getState().projectDir).toBe("/srv/obby");
  });

  it("lists each tool with its version or its install command, and hints when none is installed", async () => {
    expect(container.textContent).toContain("Looking for installed tools...");
    await host.answer("detect_clis", [
      record("claude", true, "2.0.14"),
      record("codex", true),
      record("gemini", false),
      record("aider", false),
    ]);
    const rows = [...container.querySelectorAll(".tool-row")].map((r) => r.textContent);
    expect(rows).toEqual([
      "Claude Code2.0.14",
      "Codexinstalled",
      "Gemini CLInpm install -g @google/gemini-cli",
      "aider",
    ]);
    expect(container.textContent).not.toContain("Install at least one");
  });

  it("asks the user to install a tool when detection finds none", async () => {
    await host.answer("detect_clis", [record("claude", false), record("codex", false)]);
    expect(container.textContent).toContain("Install at least one of these, then check again from Settings.");
  });
});
