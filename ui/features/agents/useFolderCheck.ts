// What the new agent dialog knows of the folder in its field: the host's answer about it (asked
// once per pause in typing, older answers dropped) and, for a repository, where a worktree can
// start from.
import { useEffect, useRef, useState } from "react";
import type { RepoStatus, StartPoints } from "../../host/commands";
import { warnFailed } from "../../host/result";
import { useHost } from "../../state/hostContext";
import { startOptions, worktreeForm, type StartOption, type WorktreeForm } from "./newAgent";

export const STATUS_DEBOUNCE_MS = 300;

export interface FolderCheck {
  /** The last answer (null when the folder could not be checked) and the folder text it was asked
   *  for: it stays shown while the next check waits, but a worktree is only made from an answer
   *  about the folder now in the field. */
  checked: { path: string; status: RepoStatus | null } | null;
  /** The answer is about the folder now in the field. */
  settled: boolean;
  status: RepoStatus | null;
  form: WorktreeForm;
  /** The branches and worktrees are known (or there is no repository to ask about). */
  pointsKnown: boolean;
  options: StartOption[];
  startFrom: string;
  setStartFrom(value: string): void;
  /** Takes a fresh answer about `path` (after git was set up there) if the field still holds it. */
  take(path: string, status: RepoStatus): void;
  /** Whether the field still holds `path`. */
  stillAsked(path: string): boolean;
}

export function useFolderCheck(open: boolean, trimmed: string): FolderCheck {
  const host = useHost();
  const [checked, setChecked] = useState<FolderCheck["checked"]>(null);
  // The repository's branches and worktrees (null when they could not be listed), for the root
  // they were asked for.
  const [points, setPoints] = useState<{ root: string; points: StartPoints | null } | null>(null);
  const [startFrom, setStartFrom] = useState("");
  // The folder text a status answer must still match to be taken; older answers are dropped.
  const asked = useRef("");

  useEffect(() => {
    asked.current = trimmed;
    if (!open) return;
    if (trimmed === "") {
      setChecked(null);
      return;
    }
    const timer = setTimeout(() => {
      host.repoStatus(trimmed).then(
        (answer) => {
          if (asked.current === trimmed) setChecked({ path: trimmed, status: answer ?? null });
        },
        (error) => {
          warnFailed(`check the folder ${trimmed}`, error);
          if (asked.current === trimmed) setChecked({ path: trimmed, status: null });
        },
      );
    }, STATUS_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [host, open, trimmed]);

  const statusRoot = checked?.status?.is_repo && checked.status.has_commits ? checked.status.root : null;
  useEffect(() => {
    if (!open || !statusRoot) return;
    let live = true;
    host.startPoints(statusRoot).then(
      (answer) => {
        if (!live) return;
        setPoints({ root: statusRoot, points: answer });
        // The checked-out branch unless the user's choice is still offered.
        setStartFrom((chosen) =>
          startOptions(answer).some((o) => o.value === chosen)
            ? chosen
            : answer.current
              ? `from:${answer.current}`
              : "",
        );
      },
      (error) => {
        warnFailed(`list the branches of ${statusRoot}`, error);
        if (live) setPoints({ root: statusRoot, points: null });
      },
    );
    return () => {
      live = false;
    };
  }, [host, open, statusRoot]);

  const settled = checked?.path === trimmed;
  const status = checked?.status ?? null;
  return {
    checked,
    settled,
    status,
    form: trimmed === "" ? "none" : worktreeForm(status),
    pointsKnown: statusRoot === null || points?.root === statusRoot,
    options: points?.root === statusRoot && points.points ? startOptions(points.points) : [],
    startFrom,
    setStartFrom,
    take: (path, fresh) => {
      if (asked.current === path) setChecked({ path, status: fresh });
    },
    stillAsked: (path) => asked.current === path,
  };
}
