import { invoke, isDesktop } from "../host/bridge";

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
export async function pickFolder({ title, defaultPath }: PickFolderOptions): Promise<string | null> {
  if (isDesktop()) {
    const args: Record<string, unknown> = { title, directory: true };
    if (defaultPath) args.default_path = defaultPath;
    const chosen = await invoke<string | null>("dialog.open", args);
    return typeof chosen === "string" && chosen !== "" ? chosen : null;
  }
  if (!presenter) throw "the folder picker is not available";
  return presenter({ title, defaultPath });
}
