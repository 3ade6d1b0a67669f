// The skills lists as the host answers them, checked: the Skills page and the new agent dialog
// both read them.
import type { ProjectSkill, SkillFile, SkillPack } from "../host/commands";

const isText = (v: unknown): v is string => typeof v === "string";
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null;
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter(isText) : []);

/** The library's packs; entries without a name are dropped rather than shown blank. */
export function parsePacks(answer: unknown): SkillPack[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter(isRecord).flatMap((e) => {
    if (!isText(e.name) || e.name === "") return [];
    const pack: SkillPack = {
      name: e.name,
      description: isText(e.description) ? e.description : "",
      source: e.source === "built-in" ? "built-in" : "user",
      files: texts(e.files),
    };
    if (isText(e.problem)) pack.problem = e.problem;
    return [pack];
  });
}

export function parseProjectSkills(answer: unknown): ProjectSkill[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter(isRecord).flatMap((e) => {
    if (!isText(e.name) || e.name === "") return [];
    const skill: ProjectSkill = {
      name: e.name,
      description: isText(e.description) ? e.description : "",
      agents: texts(e.agents),
      added: e.added === true,
      changed: e.changed === true,
    };
    if (isText(e.problem)) skill.problem = e.problem;
    return [skill];
  });
}

export function parseSkillFile(answer: unknown): SkillFile | null {
  if (!isRecord(answer) || !isText(answer.name) || !isText(answer.text)) return null;
  return { name: answer.name, file: isText(answer.file) ? answer.file : "SKILL.md", text: answer.text };
}

/** The project's skills an agent of this provider loads, by name. */
export function skillsForProvider(project: readonly ProjectSkill[], provider: string): string[] {
  return project
    .filter((s) => s.agents.includes(provider))
    .map((s) => s.name)
    .sort();
}
