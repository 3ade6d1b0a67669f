// The agent tools the program runs, with the command that installs each.
export const TOOL_INSTALLS: readonly { provider: string; name: string; install: string }[] = [
  { provider: "claude", name: "Claude Code", install: "npm install -g @anthropic-ai/claude-code" },
  { provider: "codex", name: "Codex", install: "npm install -g @openai/codex" },
  { provider: "gemini", name: "Gemini CLI", install: "npm install -g @google/gemini-cli" },
];

export function toolInstall(provider: string) {
  return TOOL_INSTALLS.find((t) => t.provider === provider);
}
