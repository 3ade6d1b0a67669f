// What the page's settings stores need of the host, and the stand-in they hold until the
// composition root links them to it (ui/app/composition.tsx).
import { hostCommands, type HostCommands } from "../host/commands";
import { unlinked } from "../host/unlinked";

/** What the settings stores need of the host: the kept settings, and a write that resolves once kept. */
export interface SettingsLink {
  settingsGet: HostCommands["settingsGet"];
  settingsSet: (key: string, value: unknown) => Promise<unknown>;
}

export const unlinkedSettings: SettingsLink = hostCommands(unlinked);
