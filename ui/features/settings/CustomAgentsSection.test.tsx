// @vitest-environment jsdom
import "../../testing/actEnvironment";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { CustomAgent } from "../../host/commands";
import { initialState } from "../../state/reducer";
import { WorkspaceStore } from "../../state/workspaceStore";
import { buttonNamed, harness, settle, typeInto, type Harness } from "../../testing/viewHarness";
import { CustomAgentsSection } from "./CustomAgentsSection";
import { argsFrom, customAgentsFrom } from "./customAgents";

const kept: CustomAgent = {
  name: "Wrapper",
  command: "/opt/wrap",
  args: ["--fast"],
  resume_args: ["--resume={session}"],
  prompt_args: [],
  color: "#12ab9f",
};

let h: Harness;
let store: WorkspaceStore;

beforeEach(() => {
  h = harness();
  store = new WorkspaceStore(initialState("/game"));
});

afterEach(() => h.unmount());

async function open(settings: Record<string, unknown>) {
  h.render(store, <CustomAgentsSection />);
  h.sent("settings_get")[0].resolve(settings);
  await settle();
}

const field = (label: string) => {
  const labelEl = [...h.container.querySelectorAll("label")].find((l) => l.textContent === label)!;
  return document.getElementById(labelEl.htmlFor) as HTMLInputElement | HTMLTextAreaElement;
};
const click = (name: string) => act(() => buttonNamed(name).click());
const type = (label: string, value: string) => act(() => typeInto(field(label), value));
const rows = () => [...h.container.querySelectorAll('[role="listitem"]')].map((r) => r.textContent);
const alertText = () => h.container.querySelector('[role="alert"]')?.textContent ?? "";

describe("custom agents in Settings", () => {
  it("adds an agent with its arguments one a line, as typed, and looks for it again", async () => {
    await open({ custom_agents: [kept], alerts: {} });
    expect(rows()).toEqual(["Wrapper/opt/wrap --fastEditRemove"]);
    await settle();
    click("Add custom agent");
    await settle();
    type("Name", "  My agent ");
    type("Command", "my-agent");
    type("Arguments", '--model\r\nfast "quoted" $HOME\n\n--id={session}\n');
    type("Resume arguments", "--resume\n{session}");
    type("First instruction arguments", "--\n{prompt}");
    await settle();
    click("Save agent");
    await settle();
    const added = {
      name: "My agent",
      command: "my-agent",
      args: ["--model", 'fast "quoted" $HOME', "--id={session}"],
      resume_args: ["--resume", "{session}"],
      prompt_args: ["--", "{prompt}"],
      color: expect.stringMatching(/^#[0-9a-f]{6}$/),
    };
    expect(h.sent("settings_set").map((c) => c.args)).toEqual([{ key: "custom_agents", value: [kept, added] }]);
    h.sent("settings_set")[0].resolve(null);
    await settle();
    expect(h.sent("detect_clis")).toHaveLength(1);
    h.sent("detect_clis")[0].resolve([
      { provider: "My agent", command: "my-agent", installed: true, path: "/t/my-agent", version: null, custom: true },
    ]);
    await settle();
    expect(rows()).toEqual([
      "Wrapper/opt/wrap --fastEditRemove",
      'My agentmy-agent --model fast "quoted" $HOME --id={session}FoundEditRemove',
    ]);
    expect(store.getState().providers.some((p) => p.id === "My agent" && p.connected)).toBe(true);
  });

  it("shows the host's refusal and keeps the form and the list as they were", async () => {
    await open({ custom_agents: [kept] });
    click("Edit Wrapper");
    await settle();
    expect((field("Resume arguments") as HTMLTextAreaElement).value).toBe("--resume={session}");
    type("Command", "bin/wrap");
    await settle();
    click("Save agent");
    await settle();
    expect(h.sent("settings_set")[0].args.value).toEqual([{ ...kept, command: "bin/wrap" }]);
    const refusal = 'the command of "Wrapper" must be a program name found on PATH or a full path, not "bin/wrap"';
    h.sent("settings_set")[0].reject(refusal);
    await settle();
    expect(alertText()).toBe(refusal);
    expect((field("Command") as HTMLInputElement).value).toBe("bin/wrap");
    expect(rows()).toEqual(["Wrapper/opt/wrap --fastEditRemove"]);
    expect(h.sent("detect_clis")).toHaveLength(0);
  });

  it("removes an agent once the host has kept the shorter list", async () => {
    await open({ custom_agents: [kept, { ...kept, name: "Other" }] });
    click("Remove Wrapper");
    await settle();
    expect(h.sent("settings_set").map((c) => c.args)).toEqual([
      { key: "custom_agents", value: [{ ...kept, name: "Other" }] },
    ]);
    h.sent("settings_set")[0].resolve(null);
    await settle();
    expect(rows().map((r) => r?.split("/")[0])).toEqual(["Other"]);
    expect(h.toasts).toEqual([["Removed Wrapper from the agents", "ok"]]);
  });
});

describe("custom agent values", () => {
  it.each<[string, string, string[]]>([
    ["one a line, spaces and quotes kept", ' a b \n"c"', [" a b ", '"c"']],
    ["Windows line ends and blank lines dropped", "a\r\n\r\n  \nb\r\n", ["a", "b"]],
    ["nothing", "", []],
  ])("%s", (_name, text, args) => {
    expect(argsFrom(text)).toEqual(args);
  });

  it("reads only what is shaped like an agent", () => {
    expect(
      customAgentsFrom({
        custom_agents: [null, "x", { name: "A" }, { name: "B", command: "b", args: ["x", 3], color: 5 }],
      }),
    ).toEqual([{ name: "B", command: "b", args: ["x"], resume_args: [], prompt_args: [], color: "" }]);
    expect(customAgentsFrom({ custom_agents: {} })).toEqual([]);
    expect(customAgentsFrom(null)).toEqual([]);
  });
});
