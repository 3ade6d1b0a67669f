// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { setTransport } from "../../host/bridge";
import { AlertSettingsStore } from "../../state/alertSettings";
import { ShellContext } from "../../state/shell";
import { AlertsSection } from "./AlertsSection";

let root: Root;
let container: HTMLElement;
const toast = vi.fn();

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  setTransport({ kind: "websocket", invoke: () => Promise.resolve(null), listen: () => () => undefined });
  toast.mockClear();
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.unstubAllGlobals();
});

async function render(refusal?: string) {
  const kept: unknown[] = [];
  const store = new AlertSettingsStore({
    settingsGet: () => Promise.resolve({ alerts: { notify: false } }),
    settingsSet: (_key, value) => (refusal ? Promise.reject(refusal) : Promise.resolve(void kept.push(value))),
  });
  await store.load();
  await act(async () =>
    root.render(
      <ShellContext.Provider value={{ toast, go: () => undefined }}>
        <AlertsSection store={store} />
      </ShellContext.Provider>,
    ),
  );
  return kept;
}

const toggle = (name: string) => container.querySelector<HTMLButtonElement>(`[role="switch"][aria-label="${name}"]`)!;
const press = (name: string) => act(async () => toggle(name).click());

test.each<[string, string | undefined, string, boolean, string[]]>([
  ["a kept change stays", undefined, "Sound", false, []],
  [
    "a refused change goes back and says why",
    "settings.json is read-only",
    "Sound",
    true,
    ["The setting was not kept: settings.json is read-only"],
  ],
])("%s", async (_, refusal, name, after, toasts) => {
  const kept = await render(refusal);
  expect(toggle(name).getAttribute("aria-checked")).toBe("true");
  await press(name);
  expect(toggle(name).getAttribute("aria-checked")).toBe(String(after));
  expect(toast.mock.calls.map(([text]) => text)).toEqual(toasts);
  if (!refusal) expect(kept).toEqual([{ notify: false, sound: false, title: true, finished: true }]);
});

test("turning notifications on in a browser asks its leave first", async () => {
  const requestPermission = vi.fn(() => Promise.resolve("granted" as NotificationPermission));
  vi.stubGlobal("Notification", { permission: "default", requestPermission });
  const kept = await render();
  expect(container.textContent).toContain("asks for your leave");
  await press("Desktop notifications");
  expect(requestPermission).toHaveBeenCalledTimes(1);
  expect(container.textContent).toContain("This browser shows Vexlor's notifications.");
  expect(kept).toEqual([{ notify: true, sound: true, title: true, finished: true }]);
});
