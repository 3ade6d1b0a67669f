// The terminals' font size: one value for every terminal, changed by zoom keys or in Settings. The
// host keeps it, so the window and the browser on any port share it; the page's storage only caches
// it, so terminals drawn before the host has answered already use it.
import { warnFailed } from "../host/result";
import { unlinkedSettings, type SettingsLink } from "./settingsLink";
import { readKey, writeKey } from "./storage";

export const FONT_SIZE_DEFAULT = 12.5;
export const FONT_SIZE_MIN = 8;
export const FONT_SIZE_MAX = 32;

/** The host's settings key the size lives under. */
export const FONT_SIZE_SETTING = "terminal_font_size";
const CACHE_KEY = "vexlor.terminal.fontSize";

export function clampFontSize(size: unknown): number {
  if (typeof size !== "number" || !Number.isFinite(size)) return FONT_SIZE_DEFAULT;
  return Math.min(FONT_SIZE_MAX, Math.max(FONT_SIZE_MIN, size));
}

/** Where the page caches the size between loads. */
export interface SizeCache {
  read(): string | null;
  write(text: string): void;
}

const pageStorage: SizeCache = { read: () => readKey(CACHE_KEY), write: (text) => writeKey(CACHE_KEY, text) };

function sizeFrom(text: string | null): number | null {
  if (text === null || text.trim() === "") return null;
  const size = Number(text);
  return Number.isFinite(size) ? clampFontSize(size) : null;
}

export class TerminalFontStore {
  private value: number;
  private cached: boolean;
  private listeners = new Set<(size: number) => void>();
  // Counts changes, so a late answer to the first read does not undo a change made meanwhile.
  private changes = 0;

  constructor(
    private link: SettingsLink,
    private cache: SizeCache = pageStorage,
  ) {
    const cached = sizeFrom(cache.read());
    this.cached = cached !== null;
    this.value = cached ?? FONT_SIZE_DEFAULT;
  }

  /** Links the store to the host that keeps the size (the composition root does, once). */
  connect(link: SettingsLink): void {
    this.link = link;
  }

  get = (): number => this.value;

  subscribe = (listener: (size: number) => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  /** Reads the host's size. A host that has none yet is given what this page had cached, so a
   *  size chosen before the host kept it is not lost. Without an answer the cached size stays. */
  async load(): Promise<void> {
    const at = this.changes;
    let kept: unknown;
    try {
      kept = (await this.link.settingsGet())?.[FONT_SIZE_SETTING];
    } catch (error) {
      // A host that cannot read its settings has said so in its notices; the cached size stays.
      warnFailed("read the terminal font size", error);
      return;
    }
    if (at !== this.changes) return;
    if (typeof kept === "number" && Number.isFinite(kept)) this.put(clampFontSize(kept));
    else if (this.cached)
      this.link
        .settingsSet(FONT_SIZE_SETTING, this.value)
        .catch((error) => warnFailed("keep the cached terminal font size", error));
  }

  /** Applies a size at once and has the host keep it; on refusal the size goes back and the host's
   *  text is thrown, so no control shows a size that was never kept. */
  async change(size: number): Promise<void> {
    const before = this.value;
    const next = clampFontSize(size);
    if (next === before) return;
    this.changes++;
    this.put(next);
    try {
      await this.link.settingsSet(FONT_SIZE_SETTING, next);
    } catch (error) {
      if (this.value === next) this.put(before);
      throw error;
    }
  }

  private put(size: number): void {
    if (size === this.value && this.cached) return;
    this.value = size;
    this.cached = true;
    this.cache.write(String(size));
    for (const listener of [...this.listeners]) listener(size);
  }
}

/** The page's own terminal font size. */
export const terminalFont = new TerminalFontStore(unlinkedSettings);

export function terminalFontSize(): number {
  return terminalFont.get();
}

/** For keys with nowhere to say that the host refused: the size simply goes back. */
export function setTerminalFontSize(size: number): void {
  terminalFont.change(size).catch((error) => warnFailed("keep the terminal font size", error));
}

export function onTerminalFontSize(listener: (size: number) => void): () => void {
  return terminalFont.subscribe(listener);
}
