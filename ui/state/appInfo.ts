import { useEffect, useState } from "react";
import type { AppInfo } from "../host/commands";
import { warnFailed } from "../host/result";
import { useHost } from "./hostContext";

export type { AppInfo };

export function formatAppInfo(info: AppInfo | null): string {
  return info ? `v${info.version}, ${info.os} ${info.arch}` : "browser preview";
}

// The host's app_info, or null until (and unless) it answers.
export function useAppInfo(): AppInfo | null {
  const host = useHost();
  const [info, setInfo] = useState<AppInfo | null>(null);
  useEffect(() => {
    let live = true;
    host
      .appInfo()
      .then((answer) => live && setInfo(answer))
      .catch((error) => warnFailed("read the app info", error));
    return () => {
      live = false;
    };
  }, [host]);
  return info;
}
