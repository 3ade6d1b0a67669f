// Which highlighting a file gets, decided without loading the editor.
export type CodeLanguage = "lua" | "json" | "toml" | "yaml" | "markdown";

const EXTENSIONS: Record<string, CodeLanguage> = {
  lua: "lua",
  luau: "lua",
  json: "json",
  jsonc: "json",
  toml: "toml",
  yaml: "yaml",
  yml: "yaml",
  md: "markdown",
  markdown: "markdown",
};

/** The highlighting a file gets, by its name; null for plain text. */
export function languageFor(path: string): CodeLanguage | null {
  const name = path.split(/[\\/]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return null;
  return EXTENSIONS[name.slice(dot + 1).toLowerCase()] ?? null;
}
