// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { ShellContext } from "../../state/shell";
import { FONT_SIZE_SETTING, TerminalFontStore } from "../../state/terminalFont";
import { TerminalSection } from "./SettingsPage";

let root: Root;
let container: HTMLElement;
const toast = vi.fn();

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  toast.mockClear();
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

async function render(refusal?: string) {
  const kept: unknown[] = [];
  const store = new TerminalFontStore(
    {
      settingsGet: () => Promise.resolve({ [FONT_SIZE_SETTING]: 14 }),
      settingsSet: (_key, value) => (refusal ? Promise.reject(refusal) : Promise.resolve(void kept.push(value))),
    },
    { read: () => null, write: () => undefined },
  );
  await store.load();
  await act(async () =>
    root.render(
      <ShellContext.Provider value={{ toast, go: () => undefined }}>
        <TerminalSection store={store} />
      </ShellContext.Provider>,
    ),
  );
  return kept;
}

const field = () => container.querySelector<HTMLInputElement>("#terminal-font-size")!;

async function type(text: string) {
  const input = field();
  // React listens for the native input event and reads the value through the prototype's setter.
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
  await act(async () => void input.dispatchEvent(new Event("input", { bubbles: true })));
}

const reset = () =>
  act(async () => [...container.querySelectorAll("button")].find((b) => b.textContent === "Reset")!.click());

test.each<[string, string | undefined, () => Promise<unknown>, string, unknown[], string[]]>([
  ["a typed size is kept by the host", undefined, () => type("15.5"), "15.5", [15.5], []],
  ["a size being typed out of range is not sent", undefined, () => type("3"), "3", [], []],
  ["Reset goes back to the default", undefined, reset, "12.5", [12.5], []],
  [
    "a refused size goes back and says why",
    "settings.json is read-only",
    reset,
    "14",
    [],
    ["The font size was not kept: settings.json is read-only"],
  ],
])("%s", async (_, refusal, act_, shown, kept, toasts) => {
  const sent = await render(refusal);
  expect(field().value).toBe("14");
  await act_();
  expect(field().value).toBe(shown);
  expect(sent).toEqual(kept);
  expect(toast.mock.calls.map(([text]) => text)).toEqual(toasts);
});
