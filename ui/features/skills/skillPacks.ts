// The rows the Skills page shows: the library's packs joined with what the project folder holds.
import type { ProjectSkill, SkillPack } from "../../host/commands";
import { displayName, type Agent } from "../../state/model";

export interface SkillRow {
  name: string;
  description: string;
  /** "project": found in the project folder only, put there by hand or another tool. */
  source: "built-in" | "user" | "project";
  inProject: boolean;
  /** Vexlor wrote it into the project, so "Remove" can take it back. */
  added: boolean;
  changed: boolean;
  problem?: string;
  /** The project's agents whose CLI reads the pack where it is in the project. */
  usedBy: string[];
}

/** The library's packs in its order, then skills only the project folder has, by name. */
export function skillRows(
  library: readonly SkillPack[],
  project: readonly ProjectSkill[],
  agents: readonly Agent[],
): SkillRow[] {
  const inProject = new Map(project.map((s) => [s.name, s]));
  const usedBy = (skill: ProjectSkill | undefined) =>
    skill ? agents.filter((a) => skill.agents.includes(a.provider)).map(displayName) : [];
  const rows: SkillRow[] = library.map((pack) => {
    const found = inProject.get(pack.name);
    const row: SkillRow = {
      name: pack.name,
      description: pack.description || found?.description || "",
      source: pack.source,
      inProject: found !== undefined,
      added: found?.added ?? false,
      changed: found?.changed ?? false,
      usedBy: usedBy(found),
    };
    const problem = pack.problem ?? found?.problem;
    if (problem !== undefined) row.problem = problem;
    return row;
  });
  const known = new Set(library.map((p) => p.name));
  for (const skill of [...project].sort((a, b) => a.name.localeCompare(b.name))) {
    if (known.has(skill.name)) continue;
    const row: SkillRow = {
      name: skill.name,
      description: skill.description,
      source: "project",
      inProject: true,
      added: skill.added,
      changed: skill.changed,
      usedBy: usedBy(skill),
    };
    if (skill.problem !== undefined) row.problem = skill.problem;
    rows.push(row);
  }
  return rows;
}

/** What "Remove" says when some of the pack's files had been changed and so were left in place. */
export function removeResultText(name: string, kept: readonly string[]): string {
  if (kept.length === 0) return `Removed ${name} from the project`;
  const shown = kept.slice(0, 3).join(", ");
  const more = kept.length > 3 ? ` and ${kept.length - 3} more` : "";
  return `Removed ${name}; kept ${kept.length === 1 ? "a file" : "files"} you changed: ${shown}${more}`;
}
