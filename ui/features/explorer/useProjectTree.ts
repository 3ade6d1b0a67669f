// The explorer's state for one project folder: listings of the folders seen, the open folders and
// the git change marks, refreshed together every REFRESH_MS.
import { useCallback, useEffect, useRef, useState } from "react";
import type { FileStatus } from "../../host/commands";
import { useHost } from "../../state/hostContext";
import { sameEntries, sameStatuses, type Listing } from "./files";
import { logFailure, warnFailed } from "../../host/result";

export const REFRESH_MS = 4000;

export interface ProjectTree {
  listings: ReadonlyMap<string, Listing>;
  expanded: ReadonlySet<string>;
  statuses: readonly FileStatus[];
  toggle(folder: string): void;
  refresh(): void;
}

// The caller remounts this state (a key on the project folder), so a switch of project starts with
// every folder closed and drops the answers still on their way for the old one.
export function useProjectTree(projectDir: string): ProjectTree {
  const host = useHost();
  const [listings, setListings] = useState<ReadonlyMap<string, Listing>>(() => new Map());
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [statuses, setStatuses] = useState<readonly FileStatus[]>([]);
  const [restart, setRestart] = useState(0);
  const live = useRef(true);
  const listingsRef = useRef(listings);
  listingsRef.current = listings;
  const expandedRef = useRef(expanded);
  expandedRef.current = expanded;

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const load = useCallback(
    (folder: string) => {
      host.listDir(folder).then(
        (entries) =>
          live.current && setListings((old) => withListing(old, folder, Array.isArray(entries) ? entries : [])),
        (error) => {
          // The folder shows as unreadable; the host's reason is logged.
          warnFailed(`list the folder ${folder}`, error);
          if (live.current) setListings((old) => withListing(old, folder, "error"));
        },
      );
    },
    [host],
  );

  const refreshNow = useCallback(() => {
    if (!projectDir) return;
    load(projectDir);
    for (const folder of expandedRef.current) load(folder);
    host.fileStatuses(projectDir).then(
      (answer) => {
        if (!live.current || !Array.isArray(answer)) return;
        setStatuses((old) => (sameStatuses(old, answer) ? old : answer));
      },
      // The last statuses stay; the next refresh asks again.
      logFailure(`read the git statuses of ${projectDir}`),
    );
  }, [host, projectDir, load]);

  // Refresh at once, then every REFRESH_MS; opening or closing a folder starts the period over.
  useEffect(() => {
    refreshNow();
    const timer = setInterval(refreshNow, REFRESH_MS);
    return () => clearInterval(timer);
  }, [refreshNow, expanded, restart]);

  const toggle = useCallback(
    (folder: string) => {
      const open = expandedRef.current;
      const next = new Set(open);
      if (next.delete(folder)) {
        setExpanded(next);
        return;
      }
      next.add(folder);
      setExpanded(next);
      if (!listingsRef.current.has(folder)) load(folder);
    },
    [load],
  );

  const refresh = useCallback(() => setRestart((n) => n + 1), []);

  return { listings, expanded, statuses, toggle, refresh };
}

// Keeps the old map when the answer is what was already shown, so an idle tree never re-renders.
function withListing(
  old: ReadonlyMap<string, Listing>,
  folder: string,
  listing: Listing,
): ReadonlyMap<string, Listing> {
  const before = old.get(folder);
  if (before === listing) return old;
  if (before !== undefined && before !== "error" && listing !== "error" && sameEntries(before, listing)) return old;
  const next = new Map(old);
  next.set(folder, listing);
  return next;
}
