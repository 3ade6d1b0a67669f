// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { setTransport, type Transport } from "../../host/bridge";
import type { CliRecord } from "../../state/model";
import { initialState } from "../../state/reducer";
import { SessionClient } from "../../host/sessionClient";
import { ShellContext } from "../../state/shell";
import { StoreProvider } from "../../state/store";
import { testHost } from "../../testing/testHost";
import { WorkspaceStore } from "../../state/workspaceStore";
import { SettingsPage } from "./SettingsPage";
import { HostProvider } from "../../state/hostContext";
import { bridgeHost } from "../../testing/viewHarness";

const claudeOnly: CliRecord[] = [
  { provider: "claude", command: "claude", installed: true, path: "/opt/bin/claude", version: null },
  { provider: "codex", command: "codex", installed: false, path: null, version: null },
  { provider: "gemini", command: "gemini", installed: false, path: null, version: null },
];

let root: Root;
let container: HTMLElement;
let detect: () => Promise<CliRecord[]>;
const toast = vi.fn();

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  detect = () => Promise.resolve(claudeOnly);
  const host: Transport = {
    kind: "websocket",
    invoke: (cmd) =>
      cmd === "app_info"
        ? Promise.resolve({ version: "0.1.1", os: "linux", arch: "x86_64" })
        : cmd === "detect_clis"
          ? detect()
          : Promise.reject(`no ${cmd}`),
    listen: () => () => undefined,
  };
  setTransport(host);
  toast.mockClear();
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

async function renderPage() {
  const store = new WorkspaceStore(initialState("/home/u/game"));
  const deps = { sessions: new SessionClient(testHost().link), detectClis: () => detect() };
  await act(async () =>
    root.render(
      <HostProvider host={bridgeHost}>
        <StoreProvider store={store} deps={deps}>
          <ShellContext.Provider value={{ toast, go: () => undefined }}>
            <SettingsPage />
          </ShellContext.Provider>
        </StoreProvider>
      </HostProvider>,
    ),
  );
}

const rows = () => [...container.querySelectorAll('[role="listitem"]')].map((r) => r.textContent);
const button = (name: string) => [...container.querySelectorAll("button")].find((b) => b.textContent === name)!;

test("one installed tool without a version, two missing with their install commands", async () => {
  await renderPage();
  expect(rows()).toEqual([
    "Claude Code Anthropicinstalled at /opt/bin/claude Installed",
    "Codex OpenAINot installed. Install it with npm install -g @openai/codex, then check again.Not found",
    "Gemini CLI GoogleNot installed. Install it with npm install -g @google/gemini-cli, then check again.Not found",
  ]);
  expect(container.textContent).toContain("Vexlor 0.1.1");
  expect(container.textContent).toContain("/home/u/game");
});

test("check again reports what it found; a failed check says nothing and keeps the list", async () => {
  await renderPage();
  await act(async () => button("Check again").click());
  expect(toast).toHaveBeenCalledWith("Found 1 of 3 agent CLIs", "ok");

  let fail!: (reason: string) => void;
  detect = () => new Promise((_, reject) => (fail = reject));
  await act(async () => button("Check again").click());
  expect(button("Checking").disabled).toBe(true);
  await act(async () => fail("detection broke"));
  expect(toast).toHaveBeenCalledTimes(1);
  expect(rows()).toHaveLength(3);
  expect(button("Check again").disabled).toBe(false);
});
