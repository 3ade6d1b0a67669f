// A worktree's changes against its base, polled once however many views show them.
import { useEffect, useState } from "react";
import type { ChangedFile, HostCommands, WorktreeChanges } from "../host/commands";
import { warnFailed } from "../host/result";
import { useHost } from "./hostContext";

export const WORKTREE_POLL_MS = 4000;

/** Accepts only the expected shape, so a malformed answer reads as no summary. */
export function asChanges(value: unknown): WorktreeChanges | null {
  if (!value || typeof value !== "object") return null;
  const { files, commits, added, removed } = value as {
    files?: unknown;
    commits?: unknown;
    added?: unknown;
    removed?: unknown;
  };
  if (!Array.isArray(files) || typeof commits !== "number") return null;
  const clean = files
    .filter((f): f is ChangedFile => !!f && typeof f.status === "string" && typeof f.path === "string")
    .map((f) => ({ status: f.status, path: f.path }));
  const lines = typeof added === "number" && typeof removed === "number" ? { added, removed } : {};
  return { files: clean, commits, ...lines };
}

/** The agent row's short count: files changed, or commits when every change is committed, then lines. */
export function changeCountText(changes: WorktreeChanges | null): string {
  if (!changes) return "";
  const files = changes.files.length;
  const count =
    files > 0
      ? `${files} ${files === 1 ? "change" : "changes"}`
      : changes.commits > 0
        ? `${changes.commits} ${changes.commits === 1 ? "commit" : "commits"}`
        : "";
  if (!count) return "";
  return changes.added !== undefined && changes.removed !== undefined
    ? `${count} +${changes.added} -${changes.removed}`
    : count;
}

interface Poll {
  listeners: Set<(changes: WorktreeChanges | null) => void>;
  last: WorktreeChanges | null;
  timer: ReturnType<typeof setInterval>;
}

const polls = new Map<string, Poll>();

function subscribe(
  host: Pick<HostCommands, "worktreeChanges">,
  path: string,
  base: string,
  listener: (changes: WorktreeChanges | null) => void,
) {
  const key = `${path}\n${base}`;
  let poll = polls.get(key);
  if (!poll) {
    const fresh: Poll = { listeners: new Set(), last: null, timer: 0 as unknown as ReturnType<typeof setInterval> };
    const run = () => {
      host
        .worktreeChanges(path, base)
        .then(asChanges, (error) => {
          warnFailed(`read the changes of ${path}`, error);
          return null;
        })
        .then((changes) => {
          fresh.last = changes;
          for (const l of fresh.listeners) l(changes);
        });
    };
    fresh.timer = setInterval(run, WORKTREE_POLL_MS);
    run();
    polls.set(key, fresh);
    poll = fresh;
  } else {
    listener(poll.last);
  }
  poll.listeners.add(listener);
  const mine = poll;
  return () => {
    mine.listeners.delete(listener);
    if (mine.listeners.size === 0) {
      clearInterval(mine.timer);
      polls.delete(key);
    }
  };
}

export function useWorktreeChanges(path: string, base: string): WorktreeChanges | null {
  const host = useHost();
  const [changes, setChanges] = useState<WorktreeChanges | null>(null);
  useEffect(() => {
    setChanges(null);
    return subscribe(host, path, base, setChanges);
  }, [host, path, base]);
  return changes;
}
