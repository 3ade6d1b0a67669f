// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, expect, it } from "vitest";
import { initialState, reduce, type Action } from "../state/reducer";
import { WorkspaceStore } from "../state/workspaceStore";
import { harness, type Harness } from "../testing/viewHarness";
import { WindowControls } from "./WindowControls";

let h: Harness;
beforeEach(() => {
  h = harness();
});
afterEach(() => h.unmount());

const add = (id: string): Action => ({
  type: "addAgent",
  id,
  provider: "claude",
  task: "ui",
  assignment: "x",
  live: { command: "claude", cwd: "/game" },
});

function storeWith(running: string[], stopped: string[]) {
  let state = initialState("/game");
  for (const id of [...running, ...stopped]) state = reduce(state, add(id));
  for (const id of running) state = reduce(state, { type: "liveStarted", id, sessionId: `s-${id}` });
  return new WorkspaceStore(state);
}

const closeButton = () => document.querySelector<HTMLButtonElement>("button[aria-label='Close']")!;
const dialogButton = (name: string) =>
  [...document.querySelectorAll<HTMLButtonElement>("[role='dialog'] button")].find((b) => b.textContent === name)!;

it.each([
  ["no agent running", [], ["a"], null],
  ["one running", ["a"], ["b"], "1 agent is working. Close anyway?"],
  ["two running", ["a", "b"], [], "2 agents are working. Close anyway?"],
])("closing with %s", (_name, running, stopped, question) => {
  h.render(storeWith(running, stopped), <WindowControls />);
  act(() => closeButton().click());
  if (question === null) {
    expect(h.sent("window.close")).toHaveLength(1);
    return;
  }
  expect(document.querySelector("[role='dialog']")?.textContent).toContain(question);
  expect(h.sent("window.close")).toHaveLength(0);
  act(() => dialogButton("Cancel").click());
  expect(document.querySelector("[role='dialog']")).toBeNull();
  expect(h.sent("window.close")).toHaveLength(0);
  act(() => closeButton().click());
  act(() => dialogButton("Close").click());
  expect(h.sent("window.close")).toHaveLength(1);
});

// The window system's own close (its button, Alt+F4) comes as an event and asks the same way; the
// page holds the window while the user decides, since the host closes by itself otherwise.
it.each([
  ["no agent running", [], ["a"], null],
  ["one running", ["a"], ["b"], "1 agent is working. Close anyway?"],
  ["two running", ["a", "b"], [], "2 agents are working. Close anyway?"],
])("the window system's close with %s", (_name, running, stopped, question) => {
  h.render(storeWith(running, stopped), <WindowControls />);
  h.emit("window-close-requested");
  if (question === null) {
    expect(h.sent("window.close")).toHaveLength(1);
    expect(h.sent("window.hold_close")).toHaveLength(0);
    expect(document.querySelector("[role='dialog']")).toBeNull();
    return;
  }
  expect(h.sent("window.hold_close")).toHaveLength(1);
  expect(document.querySelector("[role='dialog']")?.textContent).toContain(question);
  expect(h.sent("window.close")).toHaveLength(0);
  act(() => dialogButton("Cancel").click());
  expect(h.sent("window.close")).toHaveLength(0);
  // Asked again: held again, and this time closed.
  h.emit("window-close-requested");
  expect(h.sent("window.hold_close")).toHaveLength(2);
  act(() => dialogButton("Close").click());
  expect(h.sent("window.close")).toHaveLength(1);
});

it("stops listening for the window system's close once the controls are gone", () => {
  const store = storeWith([], []);
  h.render(store, <WindowControls />);
  h.render(store, <></>);
  h.emit("window-close-requested");
  expect(h.sent("window.close")).toHaveLength(0);
});
