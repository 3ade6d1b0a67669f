// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setTransport } from "../host/bridge";
import { LeftoversDialog } from "./LeftoversDialog";
import { ShellProvider } from "./ShellProvider";
import { HostProvider } from "../state/hostContext";
import { bridgeHost } from "../testing/viewHarness";

describe("programs an earlier run left running", () => {
  let root: Root;
  let container: HTMLElement;
  let calls: string[];
  let listed: unknown;

  beforeEach(() => {
    calls = [];
    setTransport({
      kind: "websocket",
      invoke(cmd) {
        calls.push(cmd);
        if (cmd === "leftovers_list") return Promise.resolve(listed);
        if (cmd === "leftovers_end") return Promise.resolve({ ended: 2 });
        return Promise.resolve(null);
      },
      listen: () => () => undefined,
    });
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    document.body.innerHTML = "";
  });

  const show = async () => {
    await act(async () =>
      root.render(
        <HostProvider host={bridgeHost}>
          <ShellProvider>
            <LeftoversDialog />
          </ShellProvider>
        </HostProvider>,
      ),
    );
  };
  const button = (name: string) =>
    [...document.querySelectorAll("button")].find((b) => b.textContent === name) as HTMLButtonElement;

  it("lists them with their commands and ends them only on the user's word", async () => {
    listed = {
      programs: [
        { pid: 41, command: "setsid sleep 61" },
        { pid: 42, command: "" },
        { pid: "x", command: "junk" },
      ],
    };
    await show();
    const items = [...document.querySelectorAll("[aria-label='Programs left running'] li")].map((li) => li.textContent);
    expect(items).toEqual(["setsid sleep 61 process 41", "(command unknown) process 42"]);
    expect(calls).not.toContain("leftovers_end");
    await act(async () => button("End them").click());
    expect(calls).toContain("leftovers_end");
    expect(document.querySelector("[role='dialog']")).toBeNull();
    expect(document.body.textContent).toContain("Ended 2 programs left running by an earlier run.");
  });

  it("leaves them running when asked to, and shows nothing when none are left", async () => {
    listed = { programs: [{ pid: 41, command: "nohup sleep 62" }] };
    await show();
    await act(async () => button("Leave them running").click());
    expect(calls).toEqual(["leftovers_list", "leftovers_leave"]);
    expect(document.querySelector("[role='dialog']")).toBeNull();

    act(() => root.unmount());
    root = createRoot(container);
    listed = { programs: [] };
    await show();
    expect(document.querySelector("[role='dialog']")).toBeNull();
  });
});
