import { useEffect, useState } from "react";
import { host, type AppInfo } from "../host/commands";

export type { AppInfo };

export function formatAppInfo(info: AppInfo | null): string {
  return info ? `v${info.version}, ${info.os} ${info.arch}` : "browser preview";
}

// The host's app_info, or null until (and unless) it answers.
export function useAppInfo(): AppInfo | null {
  const [info, setInfo] = useState<AppInfo | null>(null);
  useEffect(() => {
    let live = true;
    host
      .appInfo()
      .then((answer) => live && setInfo(answer))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  return info;
}
