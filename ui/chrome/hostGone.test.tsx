// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport, type EventCallback } from "../host/bridge";
import { HOST_GONE_AFTER_MS } from "./HostGone";
import { ShellProvider } from "./ShellProvider";
import { HostProvider } from "../state/hostContext";
import { bridgeHost } from "../testing/viewHarness";

describe("the host gone", () => {
  let root: Root;
  let container: HTMLElement;
  let other: HTMLElement;
  let emit: (state: string) => void;

  beforeEach(() => {
    vi.useFakeTimers();
    const listeners = new Set<EventCallback>();
    setTransport({
      kind: "websocket",
      invoke: () => Promise.reject("the connection to the host was lost"),
      listen(event, callback) {
        if (event !== "host-connection") return () => undefined;
        listeners.add(callback);
        return () => void listeners.delete(callback);
      },
    });
    emit = (state) => act(() => listeners.forEach((cb) => cb(state)));
    container = document.createElement("div");
    // A dialog's portal, say, outside the page's root.
    other = document.createElement("div");
    document.body.append(container, other);
    root = createRoot(container);
    act(() =>
      root.render(
        <HostProvider host={bridgeHost}>
          <ShellProvider>
            <button>workspace</button>
          </ShellProvider>
        </HostProvider>,
      ),
    );
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    other.remove();
    vi.useRealTimers();
  });

  const message = () => document.querySelector<HTMLElement>("[role='alertdialog']");

  it("takes the page's place while the link is lost, says what to do, and goes when it is back", () => {
    expect(message()).toBeNull();
    emit("lost");
    act(() => vi.advanceTimersByTime(HOST_GONE_AFTER_MS - 1));
    expect(message()).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    const shown = message()!;
    expect(shown).not.toBeNull();
    const title = document.getElementById(shown.getAttribute("aria-labelledby")!)!;
    expect(title.textContent).toBe("Vexlor is gone");
    expect(shown.textContent).toContain("Start Vexlor again (vexlor --serve); this page reconnects by itself.");
    expect(document.activeElement).toBe(shown);
    // Nothing under it can be reached meanwhile.
    expect(container.hasAttribute("inert")).toBe(true);
    expect(other.hasAttribute("inert")).toBe(true);
    expect(shown.hasAttribute("inert")).toBe(false);

    emit("back");
    expect(message()).toBeNull();
    expect(container.hasAttribute("inert")).toBe(false);
    expect(other.hasAttribute("inert")).toBe(false);
    expect(container.querySelector(".toasts")!.textContent).toContain("Reconnected to Vexlor");
  });

  it("is not shown for a link back at once, as after a restart", () => {
    emit("lost");
    act(() => vi.advanceTimersByTime(HOST_GONE_AFTER_MS / 2));
    emit("back");
    act(() => vi.advanceTimersByTime(HOST_GONE_AFTER_MS * 2));
    expect(message()).toBeNull();
    expect(container.hasAttribute("inert")).toBe(false);
  });

  it("leaves alone what was inert before it came", () => {
    other.setAttribute("inert", "");
    emit("lost");
    act(() => vi.advanceTimersByTime(HOST_GONE_AFTER_MS));
    expect(message()).not.toBeNull();
    emit("back");
    expect(other.hasAttribute("inert")).toBe(true);
  });
});
