// The page's one contact with the host's terminal sessions: starts, feeds and ends them, keeps each
// session's output so a terminal view can be opened at any time, and acknowledges processed output
// so the host can pace a fast program.
import type { Unlisten } from "./bridge";
import {
  ACK_BATCH,
  SESSION_STATUSES,
  hostCommands,
  type PtySummary,
  type HostCommands,
  type HostLink,
  type SessionStatus,
} from "./commands";
import { lastLineOf } from "./lastLine";

export const BUFFER_CAP = 400_000;

// Output is acknowledged in batches of ACK_BATCH characters (see the commands module for why it
// stays at the low mark); a trailing timer acknowledges the remainder once output goes quiet, so
// nothing stays counted at rest.
export const ACK_FLUSH_MS = 40;

export type Release = () => void;

/** Gets every output chunk of one session. A listener that finishes with a chunk later (a terminal
 *  widget parsing asynchronously) calls `hold()` while handling it and the returned release once
 *  done; the chunk is acknowledged to the host when every holder has released it. */
export type DataListener = (data: string, hold: () => Release) => void;
export type ExitListener = (id: string, code: number | null) => void;
export type ActivityListener = (id: string) => void;

/** The host's word on a running session; the summary is its readable line. */
export interface StatusReport {
  status: SessionStatus;
  reason: string;
  summary: string;
}
export type StatusListener = (id: string, report: StatusReport) => void;

/** A session the host was running when the page attached. */
export interface AttachedSession {
  id: string;
  /** The agent it belongs to; empty for the page's helpers (servers, checks). */
  agent: string;
  report: StatusReport | null;
}

/** How long an attach waits for the host's list before it gives up. */
export const ATTACH_WAIT_MS = 15_000;

function attachedSessions(value: unknown): AttachedSession[] {
  if (!Array.isArray(value)) return [];
  const list: AttachedSession[] = [];
  for (const item of value) {
    if (typeof item !== "object" || item === null || typeof item.id !== "string") continue;
    list.push({
      id: item.id,
      agent: typeof item.agent === "string" ? item.agent : "",
      report: statusReport(item as PtySummary),
    });
  }
  return list;
}

/** A report from the host's payload, or null when it is not one: the page trusts no field's type. */
export function statusReport(payload: PtySummary | null | undefined): StatusReport | null {
  if (
    !payload ||
    typeof payload.status !== "string" ||
    !(SESSION_STATUSES as readonly string[]).includes(payload.status)
  )
    return null;
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  return { status: payload.status as SessionStatus, reason: text(payload.reason), summary: text(payload.summary) };
}

interface Registration {
  listener: DataListener;
  // Releases of chunks this listener still holds; dropped listeners give theirs back.
  held: Set<Release>;
}

function ignore(): void {}

export class SessionClient {
  private buffers = new Map<string, string>();
  private dataListeners = new Map<string, Set<Registration>>();
  private exitListeners = new Set<ExitListener>();
  private activityListeners = new Set<ActivityListener>();
  private statusListeners = new Set<StatusListener>();
  // The last report of each session; an answer to a summary request never replaces a newer event.
  private reports = new Map<string, StatusReport>();
  private reported = new Set<string>();
  private exitCodes = new Map<string, number | null>();
  private stopped = new Set<string>();
  private lost = new Set<string>();
  private subscribed = false;
  private unacked = new Map<string, number>();
  // Forgotten sessions that had not ended: their late output is acknowledged, not kept.
  private forgotten = new Set<string>();
  private flushTimer: ReturnType<typeof setTimeout> | null = null;

  private host: HostCommands;

  constructor(link: HostLink) {
    this.host = hostCommands(link);
  }

  /** `earlier` starts the session's output (an earlier run's, shown before the new one); `keep`
   *  asks the host to keep the output across runs under that key. */
  async spawn(
    id: string,
    program: string,
    cwd: string,
    cols = 100,
    rows = 30,
    args: string[] = [],
    {
      earlier = "",
      keep,
      env,
      setup,
      agent,
    }: { earlier?: string; keep?: string; env?: Record<string, string>; setup?: string[]; agent?: string } = {},
  ): Promise<void> {
    this.subscribe();
    this.forgotten.delete(id);
    this.buffers.set(id, earlier);
    await this.host.ptySpawn({
      id,
      program,
      args,
      cwd,
      cols,
      rows,
      ...(keep ? { keep } : {}),
      ...(env ? { env } : {}),
      ...(setup ? { setup } : {}),
      ...(agent ? { agent } : {}),
    });
    this.catchUp(id);
  }

  /** Takes up the sessions the host runs, as they are: each one's recent output in place of what
   *  the page had of it, and its status. A page attaches when it starts and when its link to the
   *  host comes back; sessions it had that the host no longer runs are reported ended. */
  attach(): Promise<AttachedSession[]> {
    this.subscribe();
    const token = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
    // Only sessions the page knew before it asked can be missing from the answer; one it starts
    // meanwhile comes after the list in the host's order.
    const known = new Set(this.buffers.keys());
    return new Promise<AttachedSession[]>((resolve, reject) => {
      const timer = setTimeout(() => finish(() => reject("the host did not list its sessions")), ATTACH_WAIT_MS);
      const stopReplay = this.host.onPtyReplay((p) => {
        if (!p || p.token !== token || typeof p.id !== "string" || typeof p.data !== "string") return;
        // Arrives in its place among the output events: what came before is in it.
        this.forgotten.delete(p.id);
        this.exitCodes.delete(p.id);
        this.buffers.set(p.id, p.data);
      });
      const stopList = this.host.onPtyAttached((p) => {
        if (!p || p.token !== token) return;
        const list = attachedSessions(p.sessions);
        finish(() => {
          const running = new Set(list.map((s) => s.id));
          for (const id of known)
            if (this.buffers.has(id) && !running.has(id) && !this.exitCodes.has(id)) {
              this.lost.add(id);
              this.ended(id, null);
            }
          for (const s of list) if (s.report) this.status(s.id, s.report);
          resolve(list);
        });
      });
      const finish = (then: () => void) => {
        clearTimeout(timer);
        stopReplay();
        stopList();
        then();
      };
      this.host.ptyAttach(token).catch((error) => finish(() => reject(error)));
    });
  }

  write(id: string, data: string): void {
    this.quietly(this.host.ptyWrite(id, data));
  }

  resize(id: string, cols: number, rows: number): void {
    this.quietly(this.host.ptyResize(id, cols, rows));
  }

  kill(id: string): void {
    // Marked first, so the end is reported as the user's doing even if the host answers late or fails.
    this.stopped.add(id);
    this.quietly(this.host.ptyKill(id));
  }

  killAll(): void {
    this.quietly(this.host.ptyKillAll());
  }

  wasStopped(id: string): boolean {
    return this.stopped.has(id);
  }

  /** Ended with its host, as an attach found: no exit was ever reported for it. */
  wasLost(id: string): boolean {
    return this.lost.has(id);
  }

  buffer(id: string): string {
    const kept = this.buffers.get(id) ?? "";
    return kept.length > BUFFER_CAP ? kept.slice(-BUFFER_CAP) : kept;
  }

  /** undefined while the session has not ended; null when it ended without a known code. */
  exitCode(id: string): number | null | undefined {
    return this.exitCodes.get(id);
  }

  hasEnded(id: string): boolean {
    return this.exitCodes.has(id);
  }

  extractLastLine(id: string): string {
    return lastLineOf(this.buffer(id));
  }

  /** Frees what the page kept of a session no view will show again (replaced or removed); never
   *  for a running session still shown. Counted output is acknowledged first, and output still
   *  arriving is acknowledged without being kept, so a session not yet ended is never left paused. */
  forget(id: string): void {
    this.sendAck(id);
    if (this.buffers.has(id) && !this.exitCodes.has(id)) this.forgotten.add(id);
    this.buffers.delete(id);
    this.exitCodes.delete(id);
    this.stopped.delete(id);
    this.lost.delete(id);
    this.reported.delete(id);
    this.reports.delete(id);
    this.dataListeners.delete(id);
  }

  onData(id: string, listener: DataListener): Unlisten {
    this.subscribe();
    let set = this.dataListeners.get(id);
    if (!set) {
      set = new Set();
      this.dataListeners.set(id, set);
    }
    const registration: Registration = { listener, held: new Set() };
    set.add(registration);
    return () => {
      set.delete(registration);
      // A view that goes away before finishing its chunks must not leave them counted forever,
      // or the host would keep the session paused.
      for (const release of [...registration.held]) release();
    };
  }

  onExit(listener: ExitListener): Unlisten {
    this.subscribe();
    this.exitListeners.add(listener);
    return () => void this.exitListeners.delete(listener);
  }

  /** The host's status reports; a session that never gets one is left to its output alone. */
  onStatus(listener: StatusListener): Unlisten {
    this.subscribe();
    this.statusListeners.add(listener);
    return () => void this.statusListeners.delete(listener);
  }

  onActivity(listener: ActivityListener): Unlisten {
    this.subscribe();
    this.activityListeners.add(listener);
    return () => void this.activityListeners.delete(listener);
  }

  private subscribe(): void {
    if (this.subscribed) return;
    this.subscribed = true;
    this.host.onPtyData((p) => {
      if (p && typeof p.id === "string" && typeof p.data === "string") this.receive(p.id, p.data);
    });
    this.host.onPtyStatus((p) => {
      const report = statusReport(p);
      if (p && typeof p.id === "string" && report) this.status(p.id, report);
    });
    this.host.onPtyExit((p) => {
      if (p && typeof p.id === "string") this.ended(p.id, Number.isInteger(p.code) ? (p.code as number) : null);
    });
  }

  private receive(id: string, data: string): void {
    if (this.forgotten.has(id)) {
      this.acknowledge(id, data.length);
      return;
    }
    // Cut back only past twice the cap: cutting at the cap would copy all of it for every chunk.
    const joined = (this.buffers.get(id) ?? "") + data;
    this.buffers.set(id, joined.length > 2 * BUFFER_CAP ? joined.slice(-BUFFER_CAP) : joined);

    // The chunk is settled once every listener has returned and every hold is released.
    let open = 1;
    let handing = true;
    const settle = () => {
      if (--open === 0) this.acknowledge(id, data.length);
    };
    for (const registration of [...(this.dataListeners.get(id) ?? [])]) {
      const hold = (): Release => {
        // A hold taken after the listener returned comes too late: the chunk may be acknowledged.
        if (!handing) return ignore;
        open++;
        let done = false;
        const release = () => {
          if (done) return;
          done = true;
          registration.held.delete(release);
          settle();
        };
        registration.held.add(release);
        return release;
      };
      call(() => registration.listener(data, hold));
    }
    handing = false;
    settle();
    for (const listener of [...this.activityListeners]) call(() => listener(id));
  }

  /** The host's last report on a session, for a view that learns of the session after it came. */
  lastStatus(id: string): StatusReport | undefined {
    return this.reports.get(id);
  }

  private status(id: string, report: StatusReport): void {
    if (this.forgotten.has(id) || this.exitCodes.has(id)) return;
    this.reported.add(id);
    this.reports.set(id, report);
    for (const listener of [...this.statusListeners]) call(() => listener(id, report));
  }

  // A report sent before the start was answered reached no agent yet (none knew the session id),
  // so the last one is asked for again. A host without status reports refuses; that is no fault.
  private catchUp(id: string): void {
    this.reported.delete(id);
    this.host
      .ptySummary(id)
      .then((answer) => {
        const report = statusReport(answer);
        if (report && !this.reported.has(id)) this.status(id, report);
        this.reported.add(id);
      })
      .catch(ignore);
  }

  private ended(id: string, code: number | null): void {
    // Its end is the last thing a forgotten session sends; nobody follows it any more.
    if (this.forgotten.delete(id)) return;
    this.exitCodes.set(id, code);
    for (const listener of [...this.exitListeners]) call(() => listener(id, code));
  }

  private acknowledge(id: string, count: number): void {
    if (count <= 0) return;
    const total = (this.unacked.get(id) ?? 0) + count;
    this.unacked.set(id, total);
    if (total >= ACK_BATCH) this.sendAck(id);
    else this.flushTimer ??= setTimeout(() => this.flushAcks(), ACK_FLUSH_MS);
  }

  private flushAcks(): void {
    this.flushTimer = null;
    for (const id of [...this.unacked.keys()]) this.sendAck(id);
  }

  private sendAck(id: string): void {
    const count = this.unacked.get(id) ?? 0;
    this.unacked.delete(id);
    if (count > 0) this.quietly(this.host.ptyAck(id, count));
  }

  private quietly(sent: Promise<unknown>): void {
    sent.catch(ignore);
  }
}

function call(fn: () => void): void {
  try {
    fn();
  } catch (error) {
    console.error("session listener failed", error);
  }
}
