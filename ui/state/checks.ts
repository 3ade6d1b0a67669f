// The project's checks after an agent's turn: the command lines of .vexlor.json's `checks`, run one
// after another in the agent's folder as terminal sessions of the host. One run at a time per
// agent; a turn that ends during a run is checked again once the run is over.
import { errorText } from "../host/bridge";
import { hostCommands, type CheckLine, type HostCommands, type HostLink } from "../host/commands";
import { plainText } from "../host/lastLine";
import type { SessionClient } from "../host/sessionClient";
import type { Dispatch } from "./reducer";

export type CheckPhase = "running" | "passed" | "failed";

export interface CheckRun {
  phase: CheckPhase;
  /** The failed checks with the first lines of their output; empty unless failed. */
  failures: string;
  /** The number of checks the run had. */
  count: number;
}

/** Lines of a failed check's output kept for the row, the review and the message to the agent. */
export const FAILURE_LINES = 12;

type Sessions = Pick<SessionClient, "spawn" | "kill" | "onExit" | "buffer" | "forget" | "hasEnded" | "exitCode">;

function parseChecks(answer: unknown): CheckLine[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((e) => {
    if (typeof e !== "object" || e === null || typeof e.text !== "string") return [];
    const line: CheckLine = { text: e.text };
    if (typeof e.problem === "string") line.problem = e.problem;
    else if (typeof e.program === "string" && Array.isArray(e.args))
      Object.assign(line, { program: e.program, args: e.args.filter((a: unknown) => typeof a === "string") });
    else line.problem = "the host gave no command for this check";
    return [line];
  });
}

/** The first lines of a check's output, without blank ones at either end. */
export function firstLines(output: string, limit = FAILURE_LINES): string {
  const lines = plainText(output).split("\n");
  while (lines.length > 0 && lines[0].trim() === "") lines.shift();
  const kept = lines.slice(0, limit);
  while (kept.length > 0 && kept[kept.length - 1].trim() === "") kept.pop();
  const more = lines.slice(limit).some((l) => l.trim() !== "") ? "\n..." : "";
  return kept.join("\n") + more;
}

/** The failures as a message typed into the agent's terminal: pasted whole, then sent. */
export function failureMessage(failures: string): string {
  const text = `The project's checks failed after your last turn. Please fix these:\n\n${failures}`;
  return `\x1b[200~${text}\x1b[201~\r`;
}

let counter = 0;

export class ProjectChecks {
  private runs: Readonly<Record<string, CheckRun>> = {};
  private listeners = new Set<() => void>();
  private host: HostCommands;
  private current = new Map<string, string>();
  private again = new Set<string>();
  private ended = new Set<string>();
  private waiting = new Map<string, (code: number | null) => void>();
  private followed = false;

  constructor(
    link: HostLink,
    private sessions: Sessions,
    private dispatch: Dispatch = () => undefined,
  ) {
    this.host = hostCommands(link);
  }

  /** Where results are logged: the workspace store's dispatch. */
  useDispatch(dispatch: Dispatch): void {
    this.dispatch = dispatch;
  }

  get = (): Readonly<Record<string, CheckRun>> => this.runs;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  private set(agentId: string, run: CheckRun | null): void {
    const runs = { ...this.runs };
    if (run) runs[agentId] = run;
    else delete runs[agentId];
    this.runs = runs;
    for (const listener of [...this.listeners]) listener();
  }

  running(agentId: string): boolean {
    return this.runs[agentId]?.phase === "running";
  }

  /** Runs the checks of the agent's folder; a run asked for while one runs follows it once. */
  async run(agentId: string, cwd: string): Promise<void> {
    if (this.running(agentId)) {
      this.again.add(agentId);
      return;
    }
    this.ended.delete(agentId);
    do {
      this.again.delete(agentId);
      await this.runOnce(agentId, cwd);
    } while (this.again.has(agentId) && !this.ended.has(agentId));
  }

  /** Ends the agent's run with it: its current check is killed and nothing more starts. */
  end(agentId: string): void {
    this.ended.add(agentId);
    this.again.delete(agentId);
    const sessionId = this.current.get(agentId);
    if (sessionId) this.sessions.kill(sessionId);
  }

  /** Forgets a removed agent's last result. */
  forget(agentId: string): void {
    this.end(agentId);
    this.set(agentId, null);
  }

  private async runOnce(agentId: string, cwd: string): Promise<void> {
    this.set(agentId, { phase: "running", failures: "", count: this.runs[agentId]?.count ?? 0 });
    let checks: CheckLine[];
    try {
      checks = parseChecks(await this.host.checksList(cwd));
    } catch (error) {
      this.set(agentId, { phase: "failed", failures: `.vexlor.json: ${errorText(error)}`, count: 0 });
      return;
    }
    if (checks.length === 0) {
      this.set(agentId, null);
      return;
    }
    const failures: string[] = [];
    for (const check of checks) {
      if (this.ended.has(agentId)) break;
      const failure = await this.runCheck(agentId, cwd, check);
      if (failure !== null) failures.push(`$ ${check.text}\n${failure}`.trimEnd());
    }
    if (this.ended.has(agentId)) {
      this.set(agentId, null);
      return;
    }
    const failed = failures.length > 0;
    this.set(agentId, { phase: failed ? "failed" : "passed", failures: failures.join("\n\n"), count: checks.length });
    // The agent's log keeps each result, so earlier turns' results stay readable.
    this.dispatch({
      type: "agentLog",
      id: agentId,
      logs: failed
        ? [
            { kind: "warn", text: `Checks failed: ${failures.length} of ${checks.length}` },
            ...failures
              .join("\n\n")
              .split("\n")
              .map((text) => ({ kind: "warn" as const, text })),
          ]
        : [{ kind: "ok", text: `Checks passed: ${checks.length} of ${checks.length}` }],
    });
  }

  // The check's failure text, or null when it passed.
  private async runCheck(agentId: string, cwd: string, check: CheckLine): Promise<string | null> {
    if (!check.program) return check.problem ?? "cannot run";
    this.follow();
    counter += 1;
    const sessionId = `check-${agentId}-${counter}`;
    const exited = new Promise<number | null>((resolve) => this.waiting.set(sessionId, resolve));
    this.current.set(agentId, sessionId);
    try {
      await this.sessions.spawn(sessionId, check.program, cwd, 120, 32, check.args ?? []);
    } catch (error) {
      this.waiting.delete(sessionId);
      this.current.delete(agentId);
      return errorText(error);
    }
    // Ended before the spawn was answered.
    if (this.sessions.hasEnded(sessionId)) this.waiting.get(sessionId)?.(this.sessions.exitCode(sessionId) ?? null);
    // An end asked for while the spawn was pending.
    if (this.ended.has(agentId)) this.sessions.kill(sessionId);
    const code = await exited;
    this.current.delete(agentId);
    const output = this.sessions.buffer(sessionId);
    this.sessions.forget(sessionId);
    if (code === 0) return null;
    const lines = firstLines(output);
    return lines || `ended with ${code === null ? "no exit code" : `code ${code}`}`;
  }

  private follow(): void {
    if (this.followed) return;
    this.followed = true;
    this.sessions.onExit((id, code) => {
      const resolve = this.waiting.get(id);
      this.waiting.delete(id);
      resolve?.(code);
    });
  }
}
