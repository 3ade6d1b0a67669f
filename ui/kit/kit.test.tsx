// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Plus } from "lucide-react";
import {
  Button,
  DialogFrame,
  Field,
  ProviderMark,
  StatusGlyph,
  StatusLabel,
  TabStrip,
  Toggle,
  providerMarkSide,
} from ".";

let root: Root;
let container: HTMLElement;
beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const render = (node: React.ReactNode) => act(() => root.render(node));
const press = (el: Element | null) => act(() => void (el as HTMLElement).click());
const key = (k: string, target: EventTarget = document.body) =>
  act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));

describe("dialog frame", () => {
  function Host({ onClose }: { onClose?: () => void }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button id="opener" onClick={() => setOpen(true)}>
          open
        </button>
        <DialogFrame
          open={open}
          onClose={() => {
            onClose?.();
            setOpen(false);
          }}
          title="New agent"
          footer={<Button label="Cancel" />}
        >
          <input type="checkbox" id="tick" />
          <input id="first" />
          <select id="second" />
        </DialogFrame>
      </>
    );
  }
  const dialog = () => document.querySelector("[role='dialog']");

  it("focuses the first field, closes on Escape and gives focus back to the opener", () => {
    render(<Host />);
    const opener = document.getElementById("opener")!;
    opener.focus();
    press(opener);
    expect(dialog()?.getAttribute("aria-modal")).toBe("true");
    expect(dialog()?.getAttribute("aria-labelledby")).toBe(document.querySelector(".dialog-title")!.id);
    expect(document.activeElement?.id).toBe("first");
    key("Escape", document.getElementById("second")!);
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("closes on Escape even when a menu inside stops it", () => {
    const closed = vi.fn();
    render(<Host onClose={closed} />);
    press(document.getElementById("opener"));
    document.getElementById("second")!.addEventListener("keydown", (e) => e.stopPropagation());
    key("Escape", document.getElementById("second")!);
    expect(closed).toHaveBeenCalledTimes(1);
  });

  it("closes on a press that starts on the backdrop, not one that starts in the box", () => {
    render(<Host />);
    press(document.getElementById("opener"));
    const down = (el: Element) => act(() => void el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    down(dialog()!);
    down(document.getElementById("first")!);
    expect(dialog()).not.toBeNull();
    down(document.querySelector(".dialog-backdrop")!);
    expect(dialog()).toBeNull();
  });

  it("calls the latest close handler and its own Close button", () => {
    const first = vi.fn();
    const second = vi.fn();
    render(
      <DialogFrame open onClose={first} title="t">
        <p>body</p>
      </DialogFrame>,
    );
    render(
      <DialogFrame open onClose={second} title="t">
        <p>body</p>
      </DialogFrame>,
    );
    key("Escape");
    press(document.querySelector("[aria-label='Close']"));
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(2);
    // With nothing else to focus, the Close button is skipped.
    expect(document.activeElement).not.toBe(document.querySelector("[aria-label='Close']"));
  });

  it("renders nothing while closed", () => {
    render(<DialogFrame open={false} onClose={() => {}} title="t" />);
    expect(dialog()).toBeNull();
  });
});

describe("controls", () => {
  it("a button with an icon and an empty label shows the icon alone", () => {
    render(<Button icon={Plus} label="" variant="primary" size="small" />);
    const button = container.querySelector("button")!;
    expect(button.className).toBe("btn btn-primary btn-sm");
    expect(button.querySelector("svg")).not.toBeNull();
    expect(button.querySelector(".btn-label")).toBeNull();
    expect(button.type).toBe("button");
  });

  it.each([
    [8, 6],
    [13, 7],
    [20, 10],
    [28, 10],
    [2, 6],
  ])("a provider mark of size %s is %s px", (size, side) => {
    expect(providerMarkSide(size)).toBe(side);
    render(<ProviderMark provider="gemini" size={size} />);
    const mark = container.querySelector<HTMLElement>(".pmark")!;
    expect(mark.style.width).toBe(`${side}px`);
    expect(mark.getAttribute("aria-hidden")).toBe("true");
  });

  it("a toggle is a switch that reports the negated value", () => {
    const change = vi.fn();
    render(<Toggle checked={false} onChange={change} label="Check for updates" />);
    const toggle = container.querySelector("[role='switch']")!;
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    expect(toggle.getAttribute("aria-label")).toBe("Check for updates");
    press(toggle);
    expect(change).toHaveBeenCalledWith(true);
  });

  it("a field ties its label and hint to its control", () => {
    render(
      <Field label="Project folder" hint="The agent works inside this folder.">
        <input />
      </Field>,
    );
    const input = container.querySelector("input")!;
    expect(container.querySelector("label")!.htmlFor).toBe(input.id);
    expect(document.getElementById(input.getAttribute("aria-describedby")!)!.textContent).toBe(
      "The agent works inside this folder.",
    );
  });

  it("a tab strip marks the current tab and moves with the arrow keys", () => {
    const change = vi.fn();
    const tabs = [
      { id: "all", label: "all output", count: 0 },
      { id: "agent", label: "terminal" },
      { id: "events", label: "events" },
    ];
    render(<TabStrip tabs={tabs} current="all" onChange={change} label="Terminal views" />);
    const list = container.querySelector("[role='tablist']")!;
    expect(list.getAttribute("aria-label")).toBe("Terminal views");
    const all = [...list.querySelectorAll("[role='tab']")];
    expect(all.map((t) => t.getAttribute("aria-selected"))).toEqual(["true", "false", "false"]);
    expect(all[0].textContent).toBe("all output0");
    press(all[2]);
    key("ArrowLeft", all[0]);
    expect(change.mock.calls).toEqual([["events"], ["events"]]);
  });

  it.each([
    ["waiting", "◌", "waiting"],
    ["idle", "○", "idle"],
    ["completed", "✓", "completed"],
    ["error", "✗", "error"],
    ["paused", "○", "paused"],
  ])("the %s status shows %s and its label", (status, glyph, label) => {
    render(<StatusLabel status={status} />);
    expect(container.querySelector(".glyph")!.textContent).toBe(glyph);
    expect(container.textContent).toBe(glyph + label);
  });

  it("the working glyph is drawn by the style sheet's animation", () => {
    render(<StatusGlyph status="working" />);
    const glyph = container.querySelector(".glyph")!;
    expect(glyph.className).toBe("glyph glyph-working");
    expect(glyph.getAttribute("aria-hidden")).toBe("true");
    expect(glyph.textContent).toBe("");
  });
});
