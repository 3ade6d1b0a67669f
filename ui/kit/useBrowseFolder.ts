import { useCallback } from "react";
import { errorText } from "../host/bridge";
import { useShell } from "../state/shell";
import { useHost } from "../state/hostContext";
import { pickFolder, type PickFolderOptions } from "./pickFolder";

/** Asks for a folder and hands it on; nothing happens when the user cancels, and a picker that
 *  cannot be shown says why in a warning. */
export function useBrowseFolder(): (options: PickFolderOptions, apply: (dir: string) => void) => Promise<void> {
  const { toast } = useShell();
  const host = useHost();
  return useCallback(
    async (options, apply) => {
      try {
        const dir = await pickFolder(options, host);
        if (dir) apply(dir);
      } catch (error) {
        toast(errorText(error), "warn");
      }
    },
    [toast, host],
  );
}
