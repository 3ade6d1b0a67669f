import { useRef, useState } from "react";
import { Check, ChevronDown, FolderOpen } from "lucide-react";
import { folderName } from "../kit/format";
import { recentProjects } from "../state/projects";
import { useDispatch, useSelector } from "../state/store";
import { useShell } from "../state/shell";
import { useBrowseFolder } from "../kit/useBrowseFolder";
import { useDismiss } from "../kit/useDismiss";

/** The project folder's name in the top bar, opening the recent folders and "Open folder...". */
export function ProjectMenu() {
  const projectDir = useSelector((s) => s.projectDir);
  const dispatch = useDispatch();
  const { go } = useShell();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useDismiss(box, open, () => setOpen(false));

  const choose = (dir: string) => {
    dispatch({ type: "setProjectDir", dir });
    go("workspace");
  };

  const browseFolder = useBrowseFolder();
  const browse = () => {
    setOpen(false);
    void browseFolder({ title: "Open a project folder", defaultPath: projectDir || undefined }, choose);
  };

  return (
    <div className="menu-anchor" ref={box}>
      <button
        className="project-btn mono"
        title={projectDir}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="project-name">{projectDir ? folderName(projectDir) : "no project"}</span>
        <ChevronDown size={12} aria-hidden />
      </button>
      {open && (
        <div className="menu menu-left" role="menu" aria-label="Project">
          <div className="menu-label">Recent projects</div>
          {recentProjects().map((dir) => (
            <button
              key={dir}
              className="menu-item mono"
              role="menuitem"
              title={dir}
              onClick={() => {
                setOpen(false);
                choose(dir);
              }}
            >
              <span className="menu-tick">{dir === projectDir && <Check size={13} aria-hidden />}</span>
              <span className="menu-text">{folderName(dir)}</span>
            </button>
          ))}
          <div className="menu-sep" role="separator" />
          <button className="menu-item" role="menuitem" onClick={browse}>
            <span className="menu-tick">
              <FolderOpen size={13} aria-hidden />
            </span>
            <span className="menu-text">Open folder...</span>
          </button>
        </div>
      )}
    </div>
  );
}
