// How to install each agent tool that detection can report missing.
export const INSTALL_COMMANDS: Readonly<Record<string, string>> = {
  claude: "npm install -g @anthropic-ai/claude-code",
  codex: "npm install -g @openai/codex",
  gemini: "npm install -g @google/gemini-cli",
};

export function installCommand(provider: string): string | undefined {
  return Object.hasOwn(INSTALL_COMMANDS, provider) ? INSTALL_COMMANDS[provider] : undefined;
}

/** The toast after a detection: installed records of all records. */
export function foundText(clis: readonly { installed: boolean }[]): string {
  return `Found ${clis.filter((c) => c.installed).length} of ${clis.length} agent CLIs`;
}
