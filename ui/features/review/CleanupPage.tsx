import { useEffect, useState } from "react";
import { errorText } from "../../host/bridge";
import type { CleanupList } from "../../host/commands";
import { useHost } from "../../state/hostContext";
import { Button, EmptyState } from "../../kit";
import { folderName } from "../../kit/format";
import { useSelector } from "../../state/store";
import { sameItems } from "../../state/store";
import "./review.css";

type Loaded = { base: string; list: CleanupList } | { error: string } | null;

/** Worktrees no agent uses, branches already in the base, and stale worktree entries, each removable. */
export function CleanupPage() {
  const host = useHost();
  const repo = useSelector((s) => s.projectDir);
  // Every agent still listed keeps its worktree, running or not.
  const inUse = useSelector((s) => s.agents.flatMap((a) => (a.live.worktree ? [a.live.worktree.path] : [])), sameItems);
  const [loaded, setLoaded] = useState<Loaded>(null);
  const [reloads, setReloads] = useState(0);
  const [busy, setBusy] = useState("");
  const [notice, setNotice] = useState("");
  // The host's refusal per item; a second press on that item confirms the loss it names.
  const [refusals, setRefusals] = useState<Record<string, string>>({});

  const inUseKey = inUse.join("\n");
  useEffect(() => {
    let alive = true;
    (async () => {
      const status = await host.repoStatus(repo);
      if (!status.branch) throw new Error(`${repo} has no branch checked out to compare with`);
      const list = await host.cleanupList(repo, status.branch, inUseKey ? inUseKey.split("\n") : []);
      if (alive) setLoaded({ base: status.branch, list });
    })().catch((e) => alive && setLoaded({ error: errorText(e) }));
    return () => {
      alive = false;
    };
  }, [host, repo, inUseKey, reloads]);

  if (!loaded) return <EmptyState title="Looking for worktrees and branches..." />;
  if ("error" in loaded) return <EmptyState title="Cannot list this project's worktrees" text={loaded.error} />;
  const { base, list } = loaded;

  const act = async (key: string, label: string, action: () => Promise<unknown>) => {
    setBusy(key);
    setNotice("");
    try {
      await action();
      setRefusals(({ [key]: _, ...rest }) => rest);
      setNotice(label);
    } catch (e) {
      setRefusals((r) => ({ ...r, [key]: errorText(e) }));
    } finally {
      setBusy("");
      setReloads((n) => n + 1);
    }
  };

  const removeWorktree = (path: string, branch: string | null) => {
    const confirmed = path in refusals;
    return act(path, `Removed ${folderName(path)}${branch ? ` and ${branch}` : ""}`, () =>
      branch
        ? host.branchDelete({
            repo,
            branch,
            base,
            worktree: path,
            ...(confirmed ? { force: true, confirm: true } : {}),
          })
        : host.removeWorktree(repo, path, confirmed),
    );
  };

  const deleteBranch = (branch: string, worktree: string | null) =>
    act(`branch:${branch}`, `Deleted ${branch}`, () =>
      host.branchDelete({
        repo,
        branch,
        base,
        ...(worktree ? { worktree } : {}),
        ...(`branch:${branch}` in refusals ? { force: true, confirm: true } : {}),
      }),
    );

  const nothing = list.worktrees.length === 0 && list.branches.length === 0 && list.stale.length === 0;
  return (
    <div className="settings cleanup">
      <h1 className="settings-title">Clean up</h1>
      {notice && (
        <div className="rv-notice is-ok" role="status">
          {notice}
        </div>
      )}
      {nothing && <p className="rv-dim">Nothing to clean up: every worktree is in use and no branch is left over.</p>}
      {list.worktrees.length > 0 && (
        <section className="settings-section">
          <h2 className="settings-heading">Worktrees no agent uses</h2>
          <ul className="settings-list" aria-label="Worktrees no agent uses">
            {list.worktrees.map((w) => (
              <li key={w.path} className="settings-row">
                <div className="settings-main">
                  <span className="mono">{w.path}</span>
                  <span className="rv-dim">
                    {[
                      w.branch ?? "no branch",
                      w.changes ? `${w.changes} uncommitted` : "",
                      w.unsaved_commits ? `${w.unsaved_commits} commits not merged or pushed` : "",
                    ]
                      .filter(Boolean)
                      .join(" · ")}
                  </span>
                  {refusals[w.path] && <span className="cleanup-refusal">{refusals[w.path]}</span>}
                </div>
                <Button
                  size="small"
                  variant="danger"
                  disabled={busy !== ""}
                  label={refusals[w.path] ? "Remove anyway" : "Remove"}
                  aria-label={`${refusals[w.path] ? "Remove anyway" : "Remove"} ${w.path}`}
                  onClick={() => void removeWorktree(w.path, w.branch)}
                />
              </li>
            ))}
          </ul>
        </section>
      )}
      {list.branches.length > 0 && (
        <section className="settings-section">
          <h2 className="settings-heading">{`Branches already in ${base}`}</h2>
          <ul className="settings-list" aria-label="Merged branches">
            {list.branches.map((b) => {
              const key = `branch:${b.branch}`;
              return (
                <li key={b.branch} className="settings-row">
                  <div className="settings-main">
                    <span className="mono">{b.branch}</span>
                    <span className="rv-dim">
                      {b.merged === "ancestor" ? "merged" : "its changes are in the base (squashed or rebased)"}
                      {b.worktree ? ` · worktree ${b.worktree}` : ""}
                    </span>
                    {refusals[key] && <span className="cleanup-refusal">{refusals[key]}</span>}
                  </div>
                  <Button
                    size="small"
                    variant="danger"
                    disabled={busy !== ""}
                    label={refusals[key] ? "Delete anyway" : "Delete"}
                    aria-label={`${refusals[key] ? "Delete anyway" : "Delete"} ${b.branch}`}
                    onClick={() => void deleteBranch(b.branch, b.worktree)}
                  />
                </li>
              );
            })}
          </ul>
        </section>
      )}
      {list.stale.length > 0 && (
        <section className="settings-section">
          <h2 className="settings-heading">Stale worktree entries</h2>
          <ul className="settings-list" aria-label="Stale worktree entries">
            {list.stale.map((s) => (
              <li key={s.path} className="settings-row">
                <div className="settings-main">
                  <span className="mono">{s.path}</span>
                  <span className="rv-dim">{s.reason}</span>
                </div>
              </li>
            ))}
          </ul>
          <Button
            size="small"
            disabled={busy !== ""}
            label="Prune stale entries"
            onClick={() => void act("prune", "Pruned the stale worktree entries", () => host.worktreePrune(repo))}
          />
        </section>
      )}
    </div>
  );
}
