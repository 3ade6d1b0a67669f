import { useEffect, useState } from "react";
import { invoke } from "../../core/bridge";

let asked: Promise<string | null> | null = null;
let known: string | null = null;

// The host's operating system from app_info, asked once per page; null until it answers or if it fails.
export function useHostOs(): string | null {
  const [os, setOs] = useState(known);
  useEffect(() => {
    if (known !== null) return;
    let live = true;
    asked ??= invoke<{ os?: unknown }>("app_info").then(
      (info) => (known = typeof info?.os === "string" ? info.os : null),
      () => {
        asked = null;
        return null;
      },
    );
    void asked.then((answer) => live && setOs(answer));
    return () => {
      live = false;
    };
  }, []);
  return os;
}
