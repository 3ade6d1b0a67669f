// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useShell } from "../state/shell";
import { parentFolder } from "../kit/folderPath";
import { parseRoute } from "../state/routes";
import { ShellProvider } from "./ShellProvider";
import { pushToast, TOAST_MS, type Toast } from "./toasts";
import { HostProvider } from "../state/hostContext";
import { bridgeHost } from "../testing/viewHarness";

describe("routes", () => {
  it.each([
    ["#/settings", "settings"],
    ["#settings", "settings"],
    ["#/swarm", "swarm"],
    ["#skills", "skills"],
    ["#/workspace", "workspace"],
    ["", "workspace"],
    ["#", "workspace"],
    ["#/", "workspace"],
    ["#/nowhere", "workspace"],
    ["#//settings", "workspace"],
    ["#/Settings", "workspace"],
  ])("%j opens %s", (hash, route) => {
    expect(parseRoute(hash)).toBe(route);
  });
});

describe("toast queue", () => {
  const toast = (id: number): Toast => ({ id, text: `t${id}`, tone: "info" });
  it("keeps the newest three shown and adds the new one last", () => {
    let shown: Toast[] = [];
    for (let id = 1; id <= 5; id++) shown = pushToast(shown, toast(id));
    expect(shown.map((t) => t.id)).toEqual([2, 3, 4, 5]);
    expect(pushToast([], toast(9)).map((t) => t.id)).toEqual([9]);
  });

  describe("in the shell", () => {
    let root: Root;
    let container: HTMLElement;
    beforeEach(() => {
      vi.useFakeTimers();
      container = document.createElement("div");
      root = createRoot(container);
    });
    afterEach(() => {
      act(() => root.unmount());
      vi.useRealTimers();
    });

    it("shows the last four of five and removes each 3200 ms after it was shown", () => {
      let shell: ReturnType<typeof useShell> | null = null;
      function Probe() {
        shell = useShell();
        return null;
      }
      act(() =>
        root.render(
          <HostProvider host={bridgeHost}>
            <ShellProvider>
              <Probe />
            </ShellProvider>
          </HostProvider>,
        ),
      );
      const texts = () => [...container.querySelectorAll(".toast")].map((t) => t.textContent);

      act(() => shell!.toast("one", "ok"));
      act(() => vi.advanceTimersByTime(1000));
      for (const text of ["two", "three", "four", "five"]) act(() => shell!.toast(text, "warn"));
      expect(texts()).toEqual(["two", "three", "four", "five"]);
      expect(container.querySelector(".toasts")?.getAttribute("aria-live")).toBe("polite");

      act(() => vi.advanceTimersByTime(TOAST_MS - 1000 - 1));
      expect(texts()).toHaveLength(4);
      act(() => vi.advanceTimersByTime(1001));
      expect(texts()).toEqual([]);
    });
  });
});

describe("parent folder", () => {
  it.each([
    ["/home/ana/game", "/home/ana"],
    ["/home/ana/game/", "/home/ana"],
    ["/home", "/"],
    ["/", "/"],
    ["C:\\Users\\ana\\game", "C:\\Users\\ana"],
    ["C:\\Users", "C:\\"],
    ["C:\\", "C:\\"],
    ["game", "game"],
  ])("of %j is %j", (path, parent) => {
    expect(parentFolder(path)).toBe(parent);
  });
});
