// Detection text for the Settings page; the install commands themselves live in core/shell/tools.

/** The toast after a detection: installed records of all records. */
export function foundText(clis: readonly { installed: boolean }[]): string {
  return `Found ${clis.filter((c) => c.installed).length} of ${clis.length} agent CLIs`;
}
