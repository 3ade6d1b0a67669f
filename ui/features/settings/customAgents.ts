// The user's own agent CLIs as Settings edits them: the host keeps and checks the list, the page
// turns it into form fields and back.
import type { CustomAgent } from "../../host/commands";

/** The host's settings key the custom agents live under. */
export const CUSTOM_AGENTS_KEY = "custom_agents";

/** Colours offered to a new agent in turn, apart from the built-in providers' own. */
const NEW_COLORS = ["#7fb5a0", "#c9a86a", "#d98fa3", "#8aa0d6", "#b4c46c", "#c48ad8"];

export function newAgentColor(count: number): string {
  return NEW_COLORS[count % NEW_COLORS.length];
}

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

/** The kept list; anything not shaped like an agent is left out (the host checked what it kept). */
export function customAgentsFrom(settings: Record<string, unknown> | null | undefined): CustomAgent[] {
  const value = settings?.[CUSTOM_AGENTS_KEY];
  if (!Array.isArray(value)) return [];
  return value.flatMap((item: unknown) => {
    if (typeof item !== "object" || item === null) return [];
    const a = item as Record<string, unknown>;
    if (typeof a.name !== "string" || typeof a.command !== "string") return [];
    return [
      {
        name: a.name,
        command: a.command,
        args: texts(a.args),
        resume_args: texts(a.resume_args),
        prompt_args: texts(a.prompt_args),
        color: typeof a.color === "string" ? a.color : "",
      },
    ];
  });
}

/** The form's text for a list of arguments: one a line. */
export function argLines(args: readonly string[]): string {
  return args.join("\n");
}

/**
 * The arguments a text area holds: one a line, as typed, spaces and quotes included; blank lines
 * are left out. No shell ever reads them.
 */
export function argsFrom(text: string): string[] {
  return text
    .split("\n")
    .map((line) => (line.endsWith("\r") ? line.slice(0, -1) : line))
    .filter((line) => line.trim() !== "");
}

/** How the agent's start reads in its row: the command and its arguments, one space between. */
export function commandLine(agent: Pick<CustomAgent, "command" | "args">): string {
  return [agent.command, ...agent.args].join(" ");
}

export interface AgentForm {
  name: string;
  command: string;
  args: string;
  resumeArgs: string;
  promptArgs: string;
  color: string;
}

export function formFor(agent: CustomAgent): AgentForm {
  return {
    name: agent.name,
    command: agent.command,
    args: argLines(agent.args),
    resumeArgs: argLines(agent.resume_args),
    promptArgs: argLines(agent.prompt_args),
    color: agent.color,
  };
}

export function blankForm(count: number): AgentForm {
  return { name: "", command: "", args: "", resumeArgs: "", promptArgs: "", color: newAgentColor(count) };
}

export function agentFrom(form: AgentForm): CustomAgent {
  return {
    name: form.name.trim(),
    command: form.command.trim(),
    args: argsFrom(form.args),
    resume_args: argsFrom(form.resumeArgs),
    prompt_args: argsFrom(form.promptArgs),
    color: form.color,
  };
}

/** The list with the agent at `index` replaced (or added at the end when index is -1). */
export function withAgent(list: readonly CustomAgent[], index: number, agent: CustomAgent): CustomAgent[] {
  return index < 0 ? [...list, agent] : list.map((a, i) => (i === index ? agent : a));
}
