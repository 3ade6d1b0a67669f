// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { setTransport } from "../../host/bridge";
import { initialState } from "../../state/reducer";
import { SessionClient } from "../../host/sessionClient";
import { StoreProvider } from "../../state/store";
import { testHost } from "../../testing/testHost";
import { WorkspaceStore } from "../../state/workspaceStore";
import { ExplorerPane } from "./ExplorerPane";
import type { DirEntry, FileStatus } from "../../host/commands";
import { REFRESH_MS } from "./useProjectTree";
import { HostProvider } from "../../state/hostContext";
import { bridgeHost } from "../../testing/viewHarness";

const dir = (path: string): DirEntry => ({ name: path.split("/").pop()!, path, is_dir: true, size: 0 });
const file = (path: string): DirEntry => ({ name: path.split("/").pop()!, path, is_dir: false, size: 3 });

let folders: Map<string, DirEntry[] | string>;
let statuses: FileStatus[] | string;
let listed: string[];
let root: Root;
let container: HTMLElement;
let store: WorkspaceStore;

beforeEach(() => {
  vi.useFakeTimers();
  folders = new Map<string, DirEntry[] | string>([
    ["/p", [dir("/p/src"), file("/p/a.lua")]],
    ["/p/src", [file("/p/src/b.lua")]],
    ["/q", [file("/q/other.lua")]],
  ]);
  statuses = [{ path: "/p/src/b.lua", status: "M" }];
  listed = [];
  const answer = (value: unknown) => (typeof value === "string" ? Promise.reject(value) : Promise.resolve(value));
  setTransport({
    kind: "websocket",
    invoke: (cmd, args) => {
      if (cmd === "app_info") return Promise.resolve({ version: "0.1.1", os: "linux", arch: "x86_64" });
      if (cmd === "git_file_statuses") return answer(args?.path === "/p" ? statuses : []);
      const path = String(args?.path);
      listed.push(path);
      return answer(folders.get(path) ?? `cannot open ${path}: No such file or directory`);
    },
    listen: () => () => undefined,
  });
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  store = new WorkspaceStore(initialState("/p"));
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
});

async function render() {
  const deps = { sessions: new SessionClient(testHost().link), detectClis: () => Promise.resolve([]) };
  await act(async () =>
    root.render(
      <HostProvider host={bridgeHost}>
        <StoreProvider store={store} deps={deps}>
          <ExplorerPane />
        </StoreProvider>
      </HostProvider>,
    ),
  );
}

const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const rows = () =>
  [...container.querySelectorAll(".xp-row, .xp-error")].map(
    (r) => r.textContent + (r.getAttribute("aria-expanded") === "true" ? " (open)" : ""),
  );
const press = (name: string) =>
  act(async () =>
    [...container.querySelectorAll<HTMLElement>(".xp-row")]
      .find((r) => r.querySelector(".xp-name")!.textContent === name)!
      .click(),
  );

test("refreshes at once, then every 4 s, and opening a folder starts the period over", async () => {
  await render();
  expect(listed).toEqual(["/p"]);
  expect(rows()).toEqual(["src•", "a.lua"]);
  await wait(REFRESH_MS - 1);
  expect(listed).toEqual(["/p"]);
  await wait(1);
  expect(listed).toEqual(["/p", "/p"]);

  await wait(1000);
  await press("src");
  // Loaded by the press and again by the refresh the press starts.
  expect(listed.slice(2).sort()).toEqual(["/p", "/p/src", "/p/src"]);
  expect(rows()).toEqual(["src• (open)", "b.luaM", "a.lua"]);
  listed = [];
  await wait(REFRESH_MS - 1);
  expect(listed).toEqual([]);
  await wait(1);
  expect(listed.sort()).toEqual(["/p", "/p/src"]);
});

test("a file created on disk shows up at the next refresh; failures keep what was known", async () => {
  await render();
  await press("src");
  folders.set("/p", [dir("/p/src"), file("/p/a.lua"), file("/p/new.lua")]);
  folders.set("/p/src", "cannot open /p/src: Permission denied");
  statuses = "git broke";
  await wait(REFRESH_MS);
  expect(rows()).toEqual(["src• (open)", "Cannot read this folder", "a.lua", "new.lua"]);
  expect(container.textContent).toContain("1 changed");
});

test("switching the project starts over with every folder closed", async () => {
  await render();
  await press("src");
  await act(async () => store.dispatch({ type: "setProjectDir", dir: "/q" }));
  expect(rows()).toEqual(["other.lua"]);
  expect(container.textContent).not.toContain("changed");
  await act(async () => store.dispatch({ type: "setProjectDir", dir: "/p" }));
  expect(rows()).toEqual(["src•", "a.lua"]);
});
