/** The folder above `path`, or `path` itself at a root ("/", "C:\"). Either separator counts. */
export function parentFolder(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, "");
  if (trimmed === "") return path.startsWith("\\") ? "\\" : "/";
  if (/^[A-Za-z]:$/.test(trimmed)) return `${trimmed}\\`;
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  if (cut < 0) return path;
  const parent = trimmed.slice(0, cut);
  if (parent === "") return trimmed[0];
  return /^[A-Za-z]:$/.test(parent) ? `${parent}\\` : parent;
}
