// The page's one contact with the host's terminal sessions: starts, feeds and ends them, keeps each
// session's output so a terminal view can be opened at any time, and acknowledges processed output
// so the host can pace a fast program.
import type { Unlisten } from "./bridge";
import { ACK_BATCH, hostCommands, pageLink, type HostCommands, type HostLink } from "./commands";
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
  private exitCodes = new Map<string, number | null>();
  private stopped = new Set<string>();
  private subscribed = false;
  private unacked = new Map<string, number>();
  // Forgotten sessions that had not ended: their late output is acknowledged, not kept.
  private forgotten = new Set<string>();
  private flushTimer: ReturnType<typeof setTimeout> | null = null;

  private host: HostCommands;

  constructor(link: HostLink) {
    this.host = hostCommands(link);
  }

  async spawn(id: string, program: string, cwd: string, cols = 100, rows = 30, args: string[] = []): Promise<void> {
    this.subscribe();
    this.forgotten.delete(id);
    this.buffers.set(id, "");
    await this.host.ptySpawn({ id, program, args, cwd, cols, rows });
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

/** The page's one session client. */
export const sessions = new SessionClient(pageLink);
