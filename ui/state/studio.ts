// Studio sync: each agent's worktree served by its own `rojo serve`, and one of them at a time on
// the port the Studio plugin connects to. The servers are terminal sessions of the host, so their
// output and their end arrive like any session's.
import { errorText } from "../host/bridge";
import { hostCommands, type HostCommands, type HostLink } from "../host/commands";
import { plainText } from "../host/lastLine";
import type { SessionClient } from "../host/sessionClient";
import type { Dispatch } from "./reducer";
import { warnFailed } from "../host/result";

export type ServerPhase = "starting" | "serving" | "stopped" | "failed";

export interface AgentServer {
  sessionId: string;
  port: number;
  phase: ServerPhase;
  /** Why it failed or how it ended. */
  note: string;
}

export interface RojoSetup {
  rojo: string | null;
  projectFile: string | null;
  studioPort: number;
  problem: string;
}

export interface StudioView {
  root: string;
  /** null until the host has answered for this root. */
  setup: RojoSetup | null;
  /** Each agent's own server, on a port of its own. */
  servers: Readonly<Record<string, AgentServer>>;
  /** The server on the Studio port and the agent whose worktree it serves. */
  studio: (AgentServer & { agentId: string }) | null;
}

export const ROJO_INSTALL_HINT = "Rojo is not installed: add it with Rokit (rokit add rojo-rbx/rojo) or Aftman.";
/** How long a stopped server may take to let go of the Studio port before the next one starts. */
export const RELEASE_WAIT_MS = 5000;
/** A started server counts as serving once its port takes connections; it is asked this often,
 *  and given up on (and ended) after UP_WAIT_MS. */
export const UP_POLL_MS = 200;
export const UP_WAIT_MS = 30_000;

type Sessions = Pick<SessionClient, "spawn" | "kill" | "onData" | "onExit" | "forget" | "hasEnded">;

let counter = 0;

export class StudioSync {
  private view: StudioView = { root: "", setup: null, servers: {}, studio: null };
  private listeners = new Set<() => void>();
  private host: HostCommands;
  // Sessions ending: what each end does, the ends asked for by us, and who waits for an end.
  private endings = new Map<string, (code: number | null, byUs: boolean) => void>();
  private stopping = new Set<string>();
  private exits = new Map<string, () => void>();
  private followed = false;
  // Agents with a start under way, so two presses start one server.
  private busy = new Set<string>();
  private cancelled = new Set<string>();

  constructor(
    link: HostLink,
    private sessions: Sessions,
    private dispatch: Dispatch = () => undefined,
  ) {
    this.host = hostCommands(link);
  }

  get = (): StudioView => this.view;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  /** Where server output is logged: the workspace store's dispatch. */
  useDispatch(dispatch: Dispatch): void {
    this.dispatch = dispatch;
  }

  private set(patch: Partial<StudioView>): void {
    this.view = { ...this.view, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  private setServer(agentId: string, server: AgentServer | null): void {
    const servers = { ...this.view.servers };
    if (server) servers[agentId] = server;
    else delete servers[agentId];
    this.set({ servers });
  }

  /** Asks the host about a project folder; a later answer for an older folder is dropped. */
  async load(root: string): Promise<void> {
    if (root !== this.view.root) this.set({ root, setup: null });
    if (root === "") return;
    let setup: RojoSetup;
    try {
      const info = await this.host.rojoProject(root);
      setup = {
        rojo: typeof info?.rojo === "string" ? info.rojo : null,
        projectFile: typeof info?.project_file === "string" ? info.project_file : null,
        studioPort: Number.isInteger(info?.studio_port) ? info.studio_port : 34872,
        problem: typeof info?.problem === "string" ? info.problem : "",
      };
    } catch (error) {
      setup = { rojo: null, projectFile: null, studioPort: 34872, problem: errorText(error) };
    }
    if (this.view.root === root) this.set({ setup });
  }

  /** Starts the agent's own server in its worktree on a port picked for it. */
  async start(agentId: string, worktree: string): Promise<void> {
    const current = this.view.servers[agentId];
    if (this.busy.has(agentId) || current?.phase === "serving" || current?.phase === "starting") return;
    this.busy.add(agentId);
    this.cancelled.delete(agentId);
    try {
      await this.launch(agentId, worktree, undefined, (s) => this.setServer(agentId, s));
    } finally {
      this.busy.delete(agentId);
    }
  }

  stop(agentId: string): void {
    this.halt(agentId, this.view.servers[agentId]);
  }

  /** Ends every server of the agent: its own and, when it has it, the one Studio sees. */
  stopAll(agentId: string): void {
    this.stop(agentId);
    const studio = this.view.studio;
    if (studio?.agentId === agentId) this.halt(agentId, studio);
  }

  // A server without its session yet is ended as soon as its start has one.
  private halt(agentId: string, server: AgentServer | undefined): void {
    if (server?.phase !== "serving" && server?.phase !== "starting") return;
    if (server.sessionId) this.kill(server.sessionId);
    else this.cancelled.add(agentId);
  }

  private kill(sessionId: string): void {
    this.stopping.add(sessionId);
    this.sessions.kill(sessionId);
  }

  /** Puts the agent's worktree on the Studio port, taking it from the agent that had it. */
  async syncToStudio(agentId: string, worktree: string): Promise<void> {
    const setup = this.view.setup;
    if (!setup?.rojo) return;
    const held = this.view.studio;
    if (this.busy.has("studio") || (held?.agentId === agentId && held.phase === "serving")) return;
    this.busy.add("studio");
    try {
      if ((held?.phase === "serving" || held?.phase === "starting") && held.sessionId) await this.end(held.sessionId);
      await this.launch(agentId, worktree, setup.studioPort, (s) => this.set({ studio: { ...s, agentId } }));
    } finally {
      this.busy.delete("studio");
    }
  }

  // Ends a session and waits for its end, so its port is free for the next server.
  private end(sessionId: string): Promise<void> {
    if (this.sessions.hasEnded(sessionId)) return Promise.resolve();
    return new Promise((resolve) => {
      const timer = setTimeout(done, RELEASE_WAIT_MS);
      function done() {
        clearTimeout(timer);
        resolve();
      }
      this.exits.set(sessionId, done);
      this.kill(sessionId);
    });
  }

  private async launch(
    agentId: string,
    worktree: string,
    port: number | undefined,
    update: (server: AgentServer) => void,
  ): Promise<void> {
    const rojo = this.view.setup?.rojo;
    if (!rojo) return update({ sessionId: "", port: port ?? 0, phase: "failed", note: ROJO_INSTALL_HINT });
    this.follow();
    update({ sessionId: "", port: port ?? 0, phase: "starting", note: "" });
    let chosen: number;
    try {
      chosen = (await this.host.servePort(port)).port;
    } catch (error) {
      const note = errorText(error);
      this.log(agentId, "err", `Rojo could not start: ${note}`);
      return update({ sessionId: "", port: port ?? 0, phase: "failed", note });
    }
    counter += 1;
    const sessionId = `rojo-${agentId}-${counter}`;
    const server: AgentServer = { sessionId, port: chosen, phase: "starting", note: "" };
    this.watch(sessionId, agentId, update, server);
    try {
      await this.sessions.spawn(sessionId, rojo, worktree, 100, 30, ["serve", "--port", String(chosen)]);
    } catch (error) {
      const note = errorText(error);
      this.log(agentId, "err", `Rojo could not start: ${note}`);
      this.endings.delete(sessionId);
      this.sessions.forget(sessionId);
      return update({ ...server, sessionId: "", phase: "failed", note });
    }
    this.log(agentId, "sys", `rojo serve on port ${chosen}`);
    update({ ...server, note: "" });
    const up = await this.untilListening(server);
    if (server.phase !== "starting") return;
    // A stop that came while the server was starting ends it now.
    if (this.cancelled.delete(agentId)) return this.kill(sessionId);
    if (!up) {
      server.note = `rojo did not open port ${chosen} within ${UP_WAIT_MS / 1000} s`;
      this.log(agentId, "warn", server.note);
      this.stopping.delete(sessionId);
      this.sessions.kill(sessionId);
      return;
    }
    server.phase = "serving";
    update({ ...server });
  }

  // Asks until the port takes connections, the server ends, or the wait runs out.
  private async untilListening(server: AgentServer): Promise<boolean> {
    for (let waited = 0; waited < UP_WAIT_MS; waited += UP_POLL_MS) {
      if (server.phase !== "starting") return false;
      try {
        if ((await this.host.portListening(server.port)) === true) return server.phase === "starting";
      } catch (error) {
        // A failed question is asked again.
        warnFailed(`ask whether port ${server.port} listens (asked again)`, error);
      }
      await new Promise((resolve) => setTimeout(resolve, UP_POLL_MS));
    }
    return false;
  }

  // Server output goes to the agent's log line by line; its end marks the server stopped or failed.
  private watch(sessionId: string, agentId: string, update: (s: AgentServer) => void, server: AgentServer) {
    let partial = "";
    const stopData = this.sessions.onData(sessionId, (data) => {
      const lines = (partial + plainText(data)).split("\n");
      partial = lines.pop() ?? "";
      const logs = lines.filter((l) => l.trim() !== "").map((text) => ({ kind: "sys" as const, text }));
      if (logs.length > 0) this.dispatch({ type: "agentLog", id: agentId, logs });
      server.note = logs.at(-1)?.text ?? server.note;
    });
    const ended = (code: number | null, byUs: boolean) => {
      stopData();
      if (partial.trim() !== "") this.log(agentId, "sys", partial);
      const failed = !byUs && code !== 0;
      const note = failed ? server.note || `ended with code ${code ?? "unknown"}` : "stopped";
      this.log(
        agentId,
        failed ? "warn" : "sys",
        `rojo serve on port ${server.port} ${failed ? `failed: ${note}` : "stopped"}`,
      );
      server.phase = failed ? "failed" : "stopped";
      server.note = note;
      update({ ...server });
      this.sessions.forget(sessionId);
    };
    this.endings.set(sessionId, ended);
  }

  private follow(): void {
    if (this.followed) return;
    this.followed = true;
    this.sessions.onExit((id, code) => {
      const ended = this.endings.get(id);
      if (!ended) return;
      this.endings.delete(id);
      ended(code, this.stopping.delete(id));
      const waiting = this.exits.get(id);
      this.exits.delete(id);
      waiting?.();
    });
  }

  private log(agentId: string, kind: "sys" | "warn" | "err", text: string): void {
    this.dispatch({ type: "agentLog", id: agentId, logs: [{ kind, text }] });
  }
}
