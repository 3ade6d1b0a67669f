// What the page's settings stores need of the host, and the stand-in they hold until the
// composition root links them to it (ui/app/composition.tsx).
import { hostCommands, type HostCommands } from "../host/commands";
import { unlinked } from "../host/unlinked";

export type SettingsLink = Pick<HostCommands, "settingsGet" | "settingsSet">;

export const unlinkedSettings: SettingsLink = hostCommands(unlinked);
