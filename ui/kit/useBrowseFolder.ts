import { useCallback } from "react";
import { errorText } from "./format";
import { useShell } from "../state/shell";
import { pickFolder, type PickFolderOptions } from "./pickFolder";

/** Asks for a folder and hands it on; nothing happens when the user cancels, and a picker that
 *  cannot be shown says why in a warning. */
export function useBrowseFolder(): (options: PickFolderOptions, use: (dir: string) => void) => Promise<void> {
  const { toast } = useShell();
  return useCallback(
    async (options, use) => {
      try {
        const dir = await pickFolder(options);
        if (dir) use(dir);
      } catch (error) {
        toast(errorText(error), "warn");
      }
    },
    [toast],
  );
}
