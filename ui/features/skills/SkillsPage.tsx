import { useEffect, useRef, useState } from "react";
import { FolderPlus } from "lucide-react";
import { errorText } from "../../host/bridge";
import { useHost } from "../../state/hostContext";
import { Button, EmptyState } from "../../kit";
import { useBrowseFolder } from "../../kit/useBrowseFolder";
import { useShell, type ToastTone } from "../../state/shell";
import { useSelector } from "../../state/store";
import { parsePacks, parseSkillFile } from "../../state/skills";
import { removeResultText, skillRows, type SkillRow } from "./skillPacks";
import { useSkills } from "./useSkills";

const SOURCE_LABEL: Record<SkillRow["source"], string> = {
  "built-in": "built-in",
  user: "yours",
  project: "in project only",
};

export function SkillsPage() {
  const host = useHost();
  const projectDir = useSelector((s) => s.projectDir);
  const agents = useSelector((s) => s.agents);
  const { library, project, loaded, error, refresh } = useSkills(projectDir);
  const { toast } = useShell();
  const browseFolder = useBrowseFolder();
  const [chosen, setChosen] = useState("");
  // One change to the project at a time: two presses must not race on the same files.
  const [busy, setBusy] = useState("");

  const rows = skillRows(library, project, agents);
  const shown = rows.find((r) => r.name === chosen) ?? rows[0];

  const change = async (name: string, action: () => Promise<[string, ToastTone]>) => {
    if (busy) return;
    setBusy(name);
    try {
      const [text, tone] = await action();
      toast(text, tone);
    } catch (e) {
      toast(errorText(e), "warn");
    } finally {
      setBusy("");
      await refresh();
    }
  };

  const add = (name: string) =>
    change(name, async () => {
      const answer = await host.skillsAddToProject(projectDir, name);
      const count = Array.isArray(answer?.written) ? answer.written.length : 0;
      return [`Added ${name} to the project (${count} ${count === 1 ? "file" : "files"})`, "ok"];
    });
  const remove = (name: string) =>
    change(name, async () => {
      const answer = await host.skillsRemoveFromProject(projectDir, name);
      const kept = Array.isArray(answer?.kept) ? answer.kept : [];
      return [removeResultText(name, kept), kept.length > 0 ? "warn" : "ok"];
    });
  const forget = (name: string) =>
    change(name, async () => {
      await host.skillsForget(name);
      return [`Removed ${name} from your skills`, "ok"];
    });
  const importFolder = () =>
    browseFolder(
      { title: "Choose a skill pack folder" },
      (folder) =>
        void change("", async () => {
          const [pack] = parsePacks([await host.skillsImport(folder)]);
          if (pack) setChosen(pack.name);
          return [`Added ${pack?.name ?? "the pack"} to your skills`, "ok"];
        }),
    );

  return (
    <div className="skills">
      <header className="skills-head">
        <div>
          <h1 className="skills-title">Skills</h1>
          <p className="skills-lede">
            Packs of house rules the agents load. Added to the project, each agent CLI finds them where it reads skills.
          </p>
        </div>
        <Button icon={FolderPlus} label="Add from folder" disabled={busy !== ""} onClick={() => void importFolder()} />
      </header>
      {error && (
        <div className="skills-error" role="alert">
          {error}
        </div>
      )}
      {loaded && rows.length === 0 && !error && <EmptyState title="No skill packs" />}
      {rows.length > 0 && (
        <div className="skills-body">
          <ul className="skills-list" aria-label="Skill packs">
            {rows.map((row) => (
              <SkillItem
                key={row.name}
                row={row}
                selected={row.name === shown?.name}
                busy={busy === row.name}
                disabled={busy !== "" || projectDir === ""}
                onSelect={() => setChosen(row.name)}
                onAdd={() => void add(row.name)}
                onRemove={() => void remove(row.name)}
                onForget={() => void forget(row.name)}
              />
            ))}
          </ul>
          {shown && <SkillText row={shown} />}
        </div>
      )}
    </div>
  );
}

interface SkillItemProps {
  row: SkillRow;
  selected: boolean;
  busy: boolean;
  disabled: boolean;
  onSelect(): void;
  onAdd(): void;
  onRemove(): void;
  onForget(): void;
}

function SkillItem({ row, selected, busy, disabled, onSelect, onAdd, onRemove, onForget }: SkillItemProps) {
  const usage = !row.inProject
    ? "Not in this project"
    : row.usedBy.length > 0
      ? `Used by ${row.usedBy.join(", ")}`
      : "In the project; no agent of this project reads it yet";
  return (
    <li className={selected ? "skill-item is-chosen" : "skill-item"} data-skill={row.name}>
      <button type="button" className="skill-pick" aria-pressed={selected} onClick={onSelect}>
        <span className="skill-name mono">{row.name}</span>
        <span className="skill-source">{SOURCE_LABEL[row.source]}</span>
        <span className="skill-desc">{row.description}</span>
        <span className="skill-usage">
          {usage}
          {row.changed && " · changed since added"}
        </span>
        {row.problem && <span className="skill-problem">{row.problem}</span>}
      </button>
      <div className="skill-actions">
        {row.added ? (
          <Button size="small" label={busy ? "Removing" : "Remove"} disabled={disabled} onClick={onRemove} />
        ) : (
          row.source !== "project" &&
          !row.inProject && (
            <Button
              size="small"
              variant="primary"
              label={busy ? "Adding" : "Add to project"}
              disabled={disabled || row.problem !== undefined}
              onClick={onAdd}
            />
          )
        )}
        {row.source === "user" && (
          <Button
            size="small"
            label="Forget"
            title="Remove this pack from your skills; projects that have it keep their copy"
            disabled={busy || disabled}
            onClick={onForget}
          />
        )}
      </div>
    </li>
  );
}

/** The pack's SKILL.md; skills found only in the project are not in the library to read from. */
function SkillText({ row }: { row: SkillRow }) {
  const host = useHost();
  const [text, setText] = useState<{ name: string; body: string } | null>(null);
  const [error, setError] = useState("");
  const asked = useRef("");
  const readable = row.source !== "project";

  useEffect(() => {
    asked.current = row.name;
    setError("");
    if (!readable) return;
    host.skillsRead(row.name).then(
      (answer) => {
        if (asked.current !== row.name) return;
        const file = parseSkillFile(answer);
        if (file) setText({ name: row.name, body: file.text });
        else setError("The pack's text could not be read.");
      },
      (e) => {
        if (asked.current === row.name) setError(errorText(e));
      },
    );
  }, [host, row.name, readable]);

  return (
    <section className="skill-text" aria-label={`${row.name} text`}>
      {!readable ? (
        <p className="skill-text-note">This skill is in the project folder only; open it there to read it.</p>
      ) : error ? (
        <p className="skill-text-note is-error">{error}</p>
      ) : text?.name === row.name ? (
        <pre className="skill-text-body mono">{text.body}</pre>
      ) : (
        <p className="skill-text-note">Reading...</p>
      )}
    </section>
  );
}
