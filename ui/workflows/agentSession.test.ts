import { describe, expect, it } from "vitest";
import type { Action } from "../state/reducer";
import type { LiveSession } from "../state/model";
import { startAgentSession, startPending, stopAgentSession } from "./agentSession";

// A session client whose spawns wait until the test answers them.
function fakeClient() {
  const spawns: { id: string; program: string; cwd: string; size: [number, number]; settle(error?: string): void }[] =
    [];
  const client = {
    spawns,
    kills: [] as string[],
    forgets: [] as string[],
    exits: new Map<string, number | null>(),
    reports: new Map<string, { status: "working" | "waiting" | "idle"; reason: string; summary: string }>(),
    spawn(id: string, program: string, cwd: string, cols?: number, rows?: number) {
      return new Promise<void>((resolve, reject) => {
        spawns.push({
          id,
          program,
          cwd,
          size: [cols ?? 0, rows ?? 0],
          settle: (e) => (e === undefined ? resolve() : reject(e)),
        });
      });
    },
    kill(id: string) {
      client.kills.push(id);
    },
    exitCode(id: string) {
      return client.exits.get(id);
    },
    forget(id: string) {
      client.forgets.push(id);
    },
    lastStatus(id: string) {
      return client.reports.get(id);
    },
  };
  return client;
}

const live = (patch: Partial<LiveSession> = {}): LiveSession => ({
  command: "claude",
  cwd: "/game/.vexlor/worktrees/claude-code-1",
  sessionId: "",
  running: false,
  lastLine: "",
  ...patch,
});

function recorder() {
  const actions: Action[] = [];
  return { actions, dispatch: (a: Action) => void actions.push(a) };
}

describe("startAgentSession", () => {
  it("spawns the stored command in the stored folder at 120 x 32 with a fresh id each time", async () => {
    const client = fakeClient();
    const { actions, dispatch } = recorder();
    const agent = { id: "live-abc", live: live() };
    const first = startAgentSession(agent, dispatch, client);
    client.spawns[0].settle();
    await first;
    const second = startAgentSession(agent, dispatch, client);
    client.spawns[1].settle();
    await second;

    expect(client.spawns.map((s) => [s.program, s.cwd, s.size])).toEqual([
      ["claude", agent.live.cwd, [120, 32]],
      ["claude", agent.live.cwd, [120, 32]],
    ]);
    const [a, b] = client.spawns.map((s) => s.id);
    expect(a).toMatch(/^live-abc-[0-9a-z]+-\d+$/);
    expect(b).not.toBe(a);
    expect(actions).toEqual([
      { type: "liveStarted", id: "live-abc", sessionId: a },
      { type: "liveStarted", id: "live-abc", sessionId: b },
    ]);
  });

  it("ignores a second start while the first is pending, and any start of a running or sessionless agent", async () => {
    const client = fakeClient();
    const { dispatch } = recorder();
    const agent = { id: "live-twice", live: live() };
    const first = startAgentSession(agent, dispatch, client);
    await startAgentSession(agent, dispatch, client);
    expect(client.spawns).toHaveLength(1);
    expect(startPending("live-twice")).toBe(true);
    client.spawns[0].settle();
    await first;
    expect(startPending("live-twice")).toBe(false);

    await startAgentSession({ id: "live-on", live: live({ running: true, sessionId: "x" }) }, dispatch, client);
    await startAgentSession({ id: "live-none" }, dispatch, client);
    expect(client.spawns).toHaveLength(1);
  });

  it("applies the host's report that came before the spawn was answered, after the start", async () => {
    const client = fakeClient();
    const { actions, dispatch } = recorder();
    const asking = startAgentSession({ id: "live-asks", live: live() }, dispatch, client);
    const id = client.spawns[0].id;
    client.reports.set(id, { status: "waiting", reason: "Trust this folder?", summary: "" });
    client.spawns[0].settle();
    await asking;
    expect(actions).toEqual([
      { type: "liveStarted", id: "live-asks", sessionId: id },
      { type: "liveStatus", sessionId: id, status: "waiting", reason: "Trust this folder?", summary: "" },
    ]);
  });

  it("records an end that came before the spawn was answered, and a failure as the host's text", async () => {
    const client = fakeClient();
    const { actions, dispatch } = recorder();
    const quick = startAgentSession({ id: "live-quick", live: live() }, dispatch, client);
    const id = client.spawns[0].id;
    client.exits.set(id, 3);
    client.spawns[0].settle();
    await quick;
    expect(actions).toEqual([
      { type: "liveStarted", id: "live-quick", sessionId: id },
      { type: "liveExited", sessionId: id, code: 3 },
    ]);

    const failing = startAgentSession({ id: "live-bad", live: live() }, dispatch, client);
    client.spawns[1].settle("program not found: claude");
    await failing;
    expect(actions[2]).toEqual({ type: "liveFailed", id: "live-bad", error: "program not found: claude" });
    expect(startPending("live-bad")).toBe(false);
  });
});

describe("stopAgentSession", () => {
  it("kills a running session and leaves an ended one alone", () => {
    const client = fakeClient();
    stopAgentSession({ id: "a", live: live({ running: true, sessionId: "a-1" }) }, client);
    stopAgentSession({ id: "b", live: live({ running: false, sessionId: "b-1" }) }, client);
    expect(client.kills).toEqual(["a-1"]);
  });

  it("ends a session whose start was pending when the stop came, so none is left unowned", async () => {
    const client = fakeClient();
    const { actions, dispatch } = recorder();
    const agent = { id: "live-closing", live: live() };
    const starting = startAgentSession(agent, dispatch, client);
    stopAgentSession(agent, client);
    expect(client.kills).toEqual([]);
    client.spawns[0].settle();
    await starting;
    expect(client.kills).toEqual([client.spawns[0].id]);
    expect(actions.map((a) => a.type)).toEqual(["liveStarted"]);
  });
});
