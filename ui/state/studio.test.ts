import { beforeEach, describe, expect, it, vi } from "vitest";
import type { HostLink } from "../host/commands";
import type { Action } from "./reducer";
import { ROJO_INSTALL_HINT, StudioSync, UP_POLL_MS, UP_WAIT_MS } from "./studio";

type Answer = (args: Record<string, unknown>) => unknown;

/** Terminal sessions that end when killed, after a turn, as the host's do. */
class FakeSessions {
  spawned: { id: string; program: string; cwd: string; args: string[] }[] = [];
  killed: string[] = [];
  ended = new Set<string>();
  private data = new Map<string, (chunk: string) => void>();
  private exits = new Set<(id: string, code: number | null) => void>();

  spawn = async (id: string, program: string, cwd: string, _cols?: number, _rows?: number, args: string[] = []) => {
    this.spawned.push({ id, program, cwd, args });
  };
  kill = (id: string) => {
    this.killed.push(id);
    void Promise.resolve().then(() => this.exit(id, null));
  };
  onData = (id: string, listener: (chunk: string, hold: () => () => void) => void) => {
    this.data.set(id, (chunk) => listener(chunk, () => () => undefined));
    return () => void this.data.delete(id);
  };
  onExit = (listener: (id: string, code: number | null) => void) => {
    this.exits.add(listener);
    return () => void this.exits.delete(listener);
  };
  forget = () => undefined;
  hasEnded = (id: string) => this.ended.has(id);

  output(id: string, chunk: string) {
    this.data.get(id)?.(chunk);
  }
  exit(id: string, code: number | null) {
    if (this.ended.has(id)) return;
    this.ended.add(id);
    for (const listener of [...this.exits]) listener(id, code);
  }
}

let sessions: FakeSessions;
let actions: Action[];
let answers: Record<string, Answer>;
let sync: StudioSync;
let nextPort: number;
let taken: Set<number>;
let listeningAnswers: boolean[];

const link: HostLink = {
  invoke: (cmd, args = {}) => {
    const answer = answers[cmd];
    if (!answer) return Promise.reject(`no ${cmd}`);
    try {
      return Promise.resolve(answer(args));
    } catch (error) {
      return Promise.reject(error);
    }
  },
  listen: () => () => undefined,
};

const logged = (agentId: string) =>
  actions.flatMap((a) => (a.type === "agentLog" && a.id === agentId ? a.logs.map((l) => `${l.kind}: ${l.text}`) : []));

beforeEach(async () => {
  sessions = new FakeSessions();
  actions = [];
  nextPort = 50100;
  taken = new Set();
  listeningAnswers = [];
  answers = {
    port_listening: () => listeningAnswers.shift() ?? true,
    rojo_project: () => ({ rojo: "/tools/rojo", project_file: "default.project.json", studio_port: 34872 }),
    serve_port: ({ port }) => {
      if (typeof port === "number") {
        if (taken.has(port)) throw `port ${port} is in use by rojo (process 77)`;
        return { port };
      }
      return { port: nextPort++ };
    },
  };
  sync = new StudioSync(link, sessions, (a) => void actions.push(a));
  await sync.load("/game");
});

describe("each agent's own server", () => {
  it("serves two worktrees on distinct ports with the argument array and logs the output", async () => {
    await sync.start("a", "/game/wt/a");
    await sync.start("b", "/game/wt/b");
    expect(sessions.spawned.map((s) => [s.program, s.cwd, s.args])).toEqual([
      ["/tools/rojo", "/game/wt/a", ["serve", "--port", "50100"]],
      ["/tools/rojo", "/game/wt/b", ["serve", "--port", "50101"]],
    ]);
    expect([sync.get().servers.a.phase, sync.get().servers.b.port]).toEqual(["serving", 50101]);

    const [a] = sessions.spawned;
    sessions.output(a.id, "\x1b[1mRojo server listening:\x1b[0m\r\n  Address: local");
    sessions.output(a.id, "host\r\n");
    expect(logged("a")).toEqual([
      "sys: rojo serve on port 50100",
      "sys: Rojo server listening:",
      "sys:   Address: localhost",
    ]);
  });

  it("marks a server that ends by itself as failed with its last words, and one stopped as stopped", async () => {
    await sync.start("a", "/game/wt/a");
    await sync.start("b", "/game/wt/b");
    const [a, b] = sessions.spawned;
    sessions.output(a.id, "error: Could not open project file default.project.json\n");
    sessions.exit(a.id, 1);
    sync.stop("b");
    await Promise.resolve();
    expect(sessions.killed).toEqual([b.id]);
    expect(sync.get().servers.a).toMatchObject({
      phase: "failed",
      note: "error: Could not open project file default.project.json",
    });
    expect(sync.get().servers.b.phase).toBe("stopped");
  });

  it("starts once for two presses, and a stop during the start ends the server once it runs", async () => {
    const first = sync.start("a", "/game/wt/a");
    const second = sync.start("a", "/game/wt/a");
    sync.stop("a");
    await Promise.all([first, second]);
    await Promise.resolve();
    expect(sessions.spawned).toHaveLength(1);
    expect(sessions.killed).toEqual([sessions.spawned[0].id]);
    expect(sync.get().servers.a.phase).toBe("stopped");
  });

  it("starts nothing without rojo, saying how to install it", async () => {
    answers.rojo_project = () => ({ rojo: null, project_file: "default.project.json", studio_port: 34872 });
    await sync.load("/other");
    await sync.start("a", "/other/wt/a");
    expect(sessions.spawned).toEqual([]);
    expect(sync.get().servers.a).toMatchObject({ phase: "failed", note: ROJO_INSTALL_HINT });
  });
  it("counts a server as serving only once its port takes connections", async () => {
    vi.useFakeTimers();
    try {
      listeningAnswers = [false, false];
      const starting = sync.start("a", "/game/wt/a");
      await vi.advanceTimersByTimeAsync(0);
      expect(sync.get().servers.a.phase).toBe("starting");
      await vi.advanceTimersByTimeAsync(2 * UP_POLL_MS);
      await starting;
      expect(sync.get().servers.a.phase).toBe("serving");
    } finally {
      vi.useRealTimers();
    }
  });

  it("ends a server whose port never opens and says so", async () => {
    vi.useFakeTimers();
    try {
      answers.port_listening = () => false;
      const starting = sync.start("a", "/game/wt/a");
      await vi.advanceTimersByTimeAsync(UP_WAIT_MS + UP_POLL_MS);
      await starting;
      expect(sessions.killed).toEqual([sessions.spawned[0].id]);
      expect(sync.get().servers.a).toMatchObject({
        phase: "failed",
        note: `rojo did not open port 50100 within ${UP_WAIT_MS / 1000} s`,
      });
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("Sync to Studio", () => {
  it("moves the Studio port between agents, starting the next only after the last has ended", async () => {
    answers.rojo_project = () => ({ rojo: "/tools/rojo", project_file: "game.project.json", studio_port: 34900 });
    await sync.load("/game2");
    await sync.start("a", "/game/wt/a");
    await sync.syncToStudio("a", "/game/wt/a");
    expect(sessions.spawned.at(-1)).toMatchObject({ cwd: "/game/wt/a", args: ["serve", "--port", "34900"] });
    expect(sync.get().studio).toMatchObject({ agentId: "a", phase: "serving", port: 34900 });

    const held = sessions.spawned.at(-1)!.id;
    const moving = sync.syncToStudio("b", "/game/wt/b");
    // The old server must let go of the port before the new one asks for it.
    expect(sessions.killed).toEqual([held]);
    expect(sessions.spawned).toHaveLength(2);
    await moving;
    expect(sessions.ended.has(held)).toBe(true);
    expect(sessions.spawned.at(-1)).toMatchObject({ cwd: "/game/wt/b", args: ["serve", "--port", "34900"] });
    expect(sync.get().studio).toMatchObject({ agentId: "b", phase: "serving" });
    // a's own server is left as it was.
    expect(sync.get().servers.a.phase).toBe("serving");
  });

  it("reports what holds the Studio port and starts nothing", async () => {
    taken.add(34872);
    await sync.syncToStudio("a", "/game/wt/a");
    expect(sessions.spawned).toEqual([]);
    expect(sync.get().studio).toMatchObject({
      agentId: "a",
      phase: "failed",
      note: "port 34872 is in use by rojo (process 77)",
    });
  });

  it("ends with the agent: stopping all of an agent's servers frees the Studio port", async () => {
    await sync.start("a", "/game/wt/a");
    await sync.syncToStudio("a", "/game/wt/a");
    sync.stopAll("a");
    await Promise.resolve();
    expect(sessions.killed.sort()).toEqual(sessions.spawned.map((s) => s.id).sort());
    expect(sync.get().studio?.phase).toBe("stopped");
  });
});
