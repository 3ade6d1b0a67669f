// The remembered project folder and the recent folders.
import { readKey, writeKey } from "./storage";

const PROJECT_KEY = "vexlor.projectDir";
const RECENT_KEY = "vexlor.recentProjects";
export const RECENT_LIMIT = 6;

export function savedProjectDir(): string {
  return readKey(PROJECT_KEY) ?? "";
}

export function recentProjects(): string[] {
  const text = readKey(RECENT_KEY);
  if (text === null) return [];
  try {
    const list: unknown = JSON.parse(text);
    return Array.isArray(list) ? list.filter((p): p is string => typeof p === "string") : [];
  } catch {
    return [];
  }
}

export function rememberProject(dir: string): void {
  writeKey(PROJECT_KEY, dir);
  const recent = [dir, ...recentProjects().filter((p) => p !== dir)].slice(0, RECENT_LIMIT);
  writeKey(RECENT_KEY, JSON.stringify(recent));
}
