// The update flow: one state per page, moved by checks, install progress and failures, and a
// scheduler that checks quietly after start and every six hours.
import { errorText } from "../host/bridge";
import { hostCommands, type HostCommands, type HostLink, type UpdateInfo } from "../host/commands";
import { unlinked } from "../host/unlinked";

export type UpdateState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "available"; update: UpdateInfo }
  | { kind: "none"; checkedAt: number }
  | { kind: "error"; message: string }
  | { kind: "downloading"; update: UpdateInfo; received: number; total: number | null }
  | { kind: "installing"; update: UpdateInfo };

export type UpdateListener = (state: UpdateState) => void;

export const CHECK_TIME_LIMIT_MS = 20_000;
export const FIRST_CHECK_MS = 4000;
export const CHECK_EVERY_MS = 6 * 60 * 60 * 1000;

function withTimeLimit<T>(work: Promise<T>, ms: number, text: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(text), ms);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

export class UpdateFlow {
  private state: UpdateState = { kind: "idle" };
  private listeners = new Set<UpdateListener>();

  private host: HostCommands;

  constructor(
    link: HostLink,
    private now: () => number = Date.now,
  ) {
    this.host = hostCommands(link);
  }

  /** Links to the host the page talks to (the composition root does, once). */
  connect(link: HostLink): void {
    this.host = hostCommands(link);
  }

  get = (): UpdateState => this.state;

  subscribe = (listener: UpdateListener): (() => void) => {
    // A wrapper keeps the same callback subscribed twice as two listeners, each removed on its own.
    const entry: UpdateListener = (state) => listener(state);
    this.listeners.add(entry);
    return () => void this.listeners.delete(entry);
  };

  private set(next: UpdateState): void {
    this.state = next;
    for (const listener of [...this.listeners]) listener(next);
  }

  check = async (silent = false): Promise<void> => {
    if (this.state.kind === "downloading" || this.state.kind === "installing") return;
    this.set({ kind: "checking" });
    try {
      const update = await withTimeLimit(
        this.host.checkForUpdate(),
        CHECK_TIME_LIMIT_MS,
        "the update check took too long",
      );
      // An install started while this check ran owns the state now.
      if (this.busy()) return;
      this.set(update ? { kind: "available", update } : { kind: "none", checkedAt: this.now() });
    } catch (error) {
      if (this.busy()) return;
      this.set(silent ? { kind: "idle" } : { kind: "error", message: errorText(error) });
    }
  };

  install = async (): Promise<void> => {
    if (this.state.kind !== "available") return;
    const update = this.state.update;
    let received = 0;
    let total: number | null = null;
    const unlisten = this.host.onUpdateProgress((progress) => {
      switch (progress?.event) {
        case "Started":
          total = typeof progress.content_length === "number" ? progress.content_length : null;
          this.set({ kind: "downloading", update, received, total });
          break;
        case "Progress":
          received += progress.chunk_length || 0;
          this.set({ kind: "downloading", update, received, total });
          break;
        case "Finished":
          this.set({ kind: "installing", update });
          break;
      }
    });
    // Until the host's first event the bar already shows the download as started.
    this.set({ kind: "downloading", update, received, total });
    try {
      await this.host.downloadAndInstall(update.version);
      unlisten();
      await this.host.restart();
    } catch (error) {
      unlisten();
      this.set({ kind: "error", message: errorText(error) });
    }
  };

  private busy(): boolean {
    return this.state.kind === "downloading" || this.state.kind === "installing";
  }

  /** Quiet checks FIRST_CHECK_MS after start, then every CHECK_EVERY_MS counted from start. */
  startScheduler = (): (() => void) => {
    const first = setTimeout(() => void this.check(true), FIRST_CHECK_MS);
    const every = setInterval(() => void this.check(true), CHECK_EVERY_MS);
    return () => {
      clearTimeout(first);
      clearInterval(every);
    };
  };
}

/** Whole percent received of a known, non-zero total, capped at 100; null otherwise. */
export function downloadPercent(state: UpdateState): number | null {
  if (state.kind !== "downloading" || !state.total || state.total <= 0) return null;
  return Math.min(100, Math.round((state.received / state.total) * 100));
}

export function formatMegabytes(bytes: number): string {
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

const pageFlow = new UpdateFlow(unlinked);

/** Links the page's update flow to the host (the composition root does, once). */
export const connectUpdates = (link: HostLink): void => pageFlow.connect(link);

export const getUpdateState = pageFlow.get;
export const subscribeUpdates = pageFlow.subscribe;
export const checkForUpdate = pageFlow.check;
export const installUpdate = pageFlow.install;
export const startUpdateScheduler = pageFlow.startScheduler;
