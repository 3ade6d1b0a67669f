import { isDesktop } from "../host/bridge";
import type { HostCommands, OpenFolderArgs } from "../host/commands";

export interface PickFolderOptions {
  title: string;
  defaultPath?: string;
}

type Presenter = (options: PickFolderOptions) => Promise<string | null>;

let presenter: Presenter | null = null;

/** The shell's in-page picker registers itself here while it is mounted. */
export function setFolderPresenter(next: Presenter | null): void {
  presenter = next;
}

// The native folder dialog in the window; in a browser the shell's in-page picker, since serve mode
// has no native dialogs. Answers the chosen folder, or null when cancelled.
export async function pickFolder(
  { title, defaultPath }: PickFolderOptions,
  host: Pick<HostCommands, "openFolderDialog">,
): Promise<string | null> {
  if (isDesktop()) {
    const args: OpenFolderArgs = { title, directory: true };
    if (defaultPath) args.default_path = defaultPath;
    const chosen = await host.openFolderDialog(args);
    return typeof chosen === "string" && chosen !== "" ? chosen : null;
  }
  if (!presenter) throw "the folder picker is not available";
  return presenter({ title, defaultPath });
}
