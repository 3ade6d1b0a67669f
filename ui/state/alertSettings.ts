// The alert settings as the page holds them: read once from the host, changed from Settings and
// kept by the host, so the browser and the window share them.
import { useSyncExternalStore } from "react";
import type { Unlisten } from "../host/bridge";
import { warnFailed } from "../host/result";
import { unlinkedSettings, type SettingsLink } from "./settingsLink";
import { alertSettingsFrom, DEFAULT_ALERT_SETTINGS, type AlertSettings } from "./alerts";

/** The host's settings key the alert settings live under. */
export const ALERT_SETTINGS_KEY = "alerts";

export class AlertSettingsStore {
  private value: AlertSettings = DEFAULT_ALERT_SETTINGS;
  private listeners = new Set<() => void>();
  // Counts changes, so a late answer to the first read does not undo a change made meanwhile.
  private changes = 0;

  constructor(private link: SettingsLink) {}

  /** Links the store to the host that keeps the settings (the composition root does, once). */
  connect(link: SettingsLink): void {
    this.link = link;
  }

  get = (): AlertSettings => this.value;

  subscribe = (listener: () => void): Unlisten => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  /** Reads the kept settings; without an answer the defaults stay. */
  async load(): Promise<void> {
    const at = this.changes;
    try {
      const all = await this.link.settingsGet();
      if (at === this.changes) this.put(alertSettingsFrom(all?.[ALERT_SETTINGS_KEY]));
    } catch (error) {
      // A host that cannot read its settings has said so in its notices; the defaults serve.
      warnFailed("read the alert settings", error);
    }
  }

  /** Changes some settings at once and has the host keep them; on refusal they go back and the
   *  host's text is thrown, so the switch the user pressed does not claim a change never kept. */
  async change(patch: Partial<AlertSettings>): Promise<void> {
    const before = this.value;
    const next = { ...before, ...patch };
    this.changes++;
    this.put(next);
    try {
      await this.link.settingsSet(ALERT_SETTINGS_KEY, next);
    } catch (error) {
      if (this.value === next) this.put(before);
      throw error;
    }
  }

  private put(value: AlertSettings): void {
    this.value = value;
    for (const listener of [...this.listeners]) listener();
  }
}

/** The page's own alert settings. */
export const alertSettings = new AlertSettingsStore(unlinkedSettings);

export function useAlertSettings(store: AlertSettingsStore = alertSettings): AlertSettings {
  return useSyncExternalStore(store.subscribe, store.get);
}
