// What the page's settings stores need of the host, and the stand-in they hold until the
// composition root links them to it (ui/app/composition.tsx).
import type { HostCommands } from "../host/commands";

export type SettingsLink = Pick<HostCommands, "settingsGet" | "settingsSet">;

const NOT_LINKED = "the page is not linked to the host yet";

export const unlinkedSettings: SettingsLink = {
  settingsGet: () => Promise.reject(NOT_LINKED),
  settingsSet: () => Promise.reject(NOT_LINKED),
};
