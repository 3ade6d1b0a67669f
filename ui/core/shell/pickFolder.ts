import { invoke, isDesktop } from "../bridge";

export interface PickFolderOptions {
  title: string;
  defaultPath?: string;
}

// The native folder dialog in the window; in a browser the shell's in-page picker.
export async function pickFolder({ title, defaultPath }: PickFolderOptions): Promise<string | null> {
  if (isDesktop()) {
    return invoke<string | null>("dialog.open", { title, default_path: defaultPath ?? "", directory: true });
  }
  throw "the in-page folder picker is not built yet";
}
