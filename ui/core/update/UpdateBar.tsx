// Placeholder until the update flow is built.
export function UpdateBar() {
  return null;
}
