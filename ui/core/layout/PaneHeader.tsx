import type { ReactNode } from "react";

// The header every pane view renders at its top; the grid makes it the pane's drag handle.
export function PaneHeader({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <div className="pane-head">
      <span className="pane-title">{title}</span>
      {children}
    </div>
  );
}
