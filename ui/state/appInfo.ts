import { useEffect, useState } from "react";
import { invoke } from "../host/bridge";

export interface AppInfo {
  version: string;
  os: string;
  arch: string;
}

export function formatAppInfo(info: AppInfo | null): string {
  return info ? `v${info.version}, ${info.os} ${info.arch}` : "browser preview";
}

// The host's app_info, or null until (and unless) it answers.
export function useAppInfo(): AppInfo | null {
  const [info, setInfo] = useState<AppInfo | null>(null);
  useEffect(() => {
    let live = true;
    invoke<AppInfo>("app_info")
      .then((answer) => live && setInfo(answer))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  return info;
}
