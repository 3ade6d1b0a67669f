import { useEffect, useRef, useState } from "react";
import { ArrowRight, Circle, FolderOpen } from "lucide-react";
import { useHost } from "../../state/hostContext";
import { folderName } from "../../kit/format";
import { Button, Field } from "../../kit";
import type { CliRecord } from "../../state/model";
import { savedProjectDir } from "../../state/projects";
import { useDispatch, useSelector } from "../../state/store";
import { useBrowseFolder } from "../../kit/useBrowseFolder";
import { ToneIcon } from "../../kit/ToneIcon";
import { toolInstall } from "../../state/tools";
import { logFailure } from "../../host/result";

function ToolRows({ clis }: { clis: CliRecord[] | null }) {
  if (!clis) return <p className="chooser-dim">Looking for installed tools...</p>;
  return (
    <>
      <ul className="tool-rows">
        {clis.map((cli) => {
          const known = toolInstall(cli.provider);
          return (
            <li key={`${cli.provider}:${cli.command}`} className="tool-row">
              {cli.installed ? <ToneIcon tone="ok" /> : <Circle className="tool-missing" size={14} aria-hidden />}
              <span className="tool-name">{known?.name ?? cli.command}</span>
              {cli.installed ? (
                <span className="tool-version mono">{cli.version ?? "installed"}</span>
              ) : (
                known && <code className="tool-install">{known.install}</code>
              )}
            </li>
          );
        })}
      </ul>
      {!clis.some((c) => c.installed) && (
        <p className="chooser-dim">
          Install at least one of these, then check again from Settings. You sign in inside the tool itself; Vexlor
          never sees your password.
        </p>
      )}
    </>
  );
}

interface FolderInputProps {
  id?: string;
  "aria-describedby"?: string;
  value: string;
  onChange(text: string): void;
  onBrowse(): void;
}

// The field's label points at the text input, not at the row around it.
function FolderInput({ id, "aria-describedby": describedBy, value, onChange, onBrowse }: FolderInputProps) {
  return (
    <div className="chooser-folder">
      <input
        id={id}
        aria-describedby={describedBy}
        className="mono"
        value={value}
        spellCheck={false}
        onChange={(e) => onChange(e.target.value)}
      />
      <Button size="small" icon={FolderOpen} label="Browse" onClick={onBrowse} />
    </div>
  );
}

/** Shown instead of any page until a project folder is chosen. */
export function ProjectChooser() {
  const host = useHost();
  const dispatch = useDispatch();
  const [folder, setFolder] = useState(savedProjectDir);
  // Detected once at start by the workspace; null until that answer arrives.
  const clis = useSelector((s) => s.clis);
  const typed = useRef(false);

  useEffect(() => {
    let live = true;
    if (!folder) {
      host
        .defaultProjectDir()
        .then((suggested) => {
          // The user's own text wins over a suggestion that arrives late.
          if (live && !typed.current && typeof suggested === "string")
            setFolder((now) => (now === "" ? suggested : now));
        })
        .catch(logFailure("suggest a project folder"));
    }
    return () => {
      live = false;
    };
    // Once per showing: the folder read here is the starting value.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const browseFolder = useBrowseFolder();
  const browse = () =>
    browseFolder({ title: "Choose your Roblox project folder", defaultPath: folder || undefined }, (chosen) => {
      typed.current = true;
      setFolder(chosen);
    });

  const dir = folder.trim();
  return (
    <div className="chooser">
      <form
        className="chooser-card"
        onSubmit={(e) => {
          e.preventDefault();
          if (dir) dispatch({ type: "setProjectDir", dir });
        }}
      >
        <h1 className="chooser-title">Choose your project</h1>
        <p className="chooser-lead">
          Agents work inside this folder. Pick an existing Roblox project (a Rojo project works best) or keep the
          suggested empty one.
        </p>
        <Field label="Project folder">
          <FolderInput
            value={folder}
            onChange={(text) => {
              typed.current = true;
              setFolder(text);
            }}
            onBrowse={browse}
          />
        </Field>
        <section className="chooser-tools">
          <h2 className="chooser-section">Agent tools on this PC</h2>
          <ToolRows clis={clis} />
        </section>
        <div className="chooser-actions">
          <Button
            type="submit"
            variant="primary"
            disabled={!dir}
            label={
              <>
                Open {dir ? folderName(dir) : "project"}
                <ArrowRight className="btn-trail" size={14} strokeWidth={1.75} aria-hidden />
              </>
            }
          />
        </div>
      </form>
    </div>
  );
}
