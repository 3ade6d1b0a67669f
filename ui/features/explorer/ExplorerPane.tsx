import { memo, useCallback, useMemo } from "react";
import { ChevronDown, ChevronRight, FileCode, FileText, Folder, FolderOpen, RotateCw } from "lucide-react";
import { useAppInfo } from "../../state/appInfo";
import { folderName } from "../../kit/format";
import { IconButton } from "../../kit";
import { PaneHeader } from "../../layout/PaneHeader";
import { useDispatch, useSelector } from "../../state/store";
import { badgeFor, changeMarks, changedFolders, isCodeFile, normalisePath, pathRules, treeRows } from "./files";
import type { DirEntry } from "../../host/commands";
import { useProjectTree } from "./useProjectTree";
import "./explorer.css";

export function ExplorerPane() {
  const projectDir = useSelector((s) => s.projectDir);
  // Paths compare by the rules of the host's file system, which app_info names.
  const os = useAppInfo()?.os ?? null;
  return <ProjectExplorer key={projectDir} projectDir={projectDir} os={os} />;
}

function ProjectExplorer({ projectDir, os }: { projectDir: string; os: string | null }) {
  const tree = useProjectTree(projectDir);
  const selected = useSelector((s) => s.selectedFileId);
  const dispatch = useDispatch();
  const select = useCallback((path: string) => dispatch({ type: "selectFile", id: path }), [dispatch]);
  const rules = useMemo(() => pathRules(os), [os]);
  const marks = useMemo(() => changeMarks(tree.statuses, rules), [tree.statuses, rules]);
  const holding = useMemo(() => changedFolders(marks, rules), [marks, rules]);
  const rows = useMemo(
    () => treeRows(projectDir, tree.listings, tree.expanded),
    [projectDir, tree.listings, tree.expanded],
  );
  const name = folderName(projectDir);
  const root = tree.listings.get(projectDir);

  let body;
  if (!projectDir) body = <div className="xp-note">No project folder chosen.</div>;
  else if (Array.isArray(root) && root.length === 0)
    body = <div className="xp-note">This folder is empty. Files that agents create will appear here.</div>;
  else
    body = (
      <div className="xp-tree" role="tree" aria-label={`${name} files`}>
        {rows.map((row) =>
          row.kind === "error" ? (
            <div key={`!${row.folder}`} className="xp-error" style={{ paddingLeft: 22 + 12 * row.depth }}>
              Cannot read this folder
            </div>
          ) : (
            <EntryRow
              key={row.entry.path}
              entry={row.entry}
              depth={row.depth}
              expanded={row.expanded}
              selected={!row.entry.is_dir && row.entry.path === selected}
              status={marks.get(normalisePath(row.entry.path, rules))}
              holdsChanges={row.entry.is_dir && holding.has(normalisePath(row.entry.path, rules))}
              onToggle={tree.toggle}
              onSelect={select}
            />
          ),
        )}
      </div>
    );

  return (
    <section className="xp" aria-label="Project files">
      {/* The folder's name carries its full path as a tooltip, so it is drawn here, not as the plain title. */}
      <PaneHeader title={projectDir ? "" : "explorer"}>
        {projectDir && (
          <span className="pane-title" title={projectDir}>
            {name}
          </span>
        )}
        {marks.size > 0 && <span className="xp-count">{marks.size} changed</span>}
        <span className="xp-spacer" />
        <IconButton label="Refresh" icon={RotateCw} onClick={tree.refresh} />
      </PaneHeader>
      <div className="xp-body">{body}</div>
    </section>
  );
}

interface EntryRowProps {
  entry: DirEntry;
  depth: number;
  expanded: boolean;
  selected: boolean;
  status: string | undefined;
  holdsChanges: boolean;
  onToggle(path: string): void;
  onSelect(path: string): void;
}

const EntryRow = memo(function EntryRow({
  entry,
  depth,
  expanded,
  selected,
  status,
  holdsChanges,
  onToggle,
  onSelect,
}: EntryRowProps) {
  const badge = badgeFor(status);
  const Caret = expanded ? ChevronDown : ChevronRight;
  const Icon = entry.is_dir ? (expanded ? FolderOpen : Folder) : isCodeFile(entry.name) ? FileCode : FileText;
  const classes = ["xp-row", selected ? "is-selected" : "", badge ? "is-changed" : ""].filter(Boolean).join(" ");
  return (
    <button
      type="button"
      role="treeitem"
      className={classes}
      style={{ paddingLeft: 8 + 12 * depth }}
      title={entry.path}
      aria-expanded={entry.is_dir ? expanded : undefined}
      aria-selected={entry.is_dir ? undefined : selected}
      onClick={() => (entry.is_dir ? onToggle(entry.path) : onSelect(entry.path))}
    >
      <span className="xp-caret" aria-hidden>
        {entry.is_dir && <Caret size={12} strokeWidth={2} />}
      </span>
      <Icon className={entry.is_dir ? "xp-icon is-dir" : "xp-icon"} size={14} strokeWidth={1.75} aria-hidden />
      <span className="xp-name">{entry.name}</span>
      {badge ? (
        <span className={`xp-badge tone-${badge.tone}`} title={badge.tip}>
          {badge.letter}
        </span>
      ) : (
        holdsChanges && (
          <span className="xp-dot" title="contains changes">
            •
          </span>
        )
      )}
    </button>
  );
});
