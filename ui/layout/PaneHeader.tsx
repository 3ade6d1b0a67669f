import { useContext, type ReactNode } from "react";
import { PaneSlotContext } from "./paneSlot";

// The header every pane view renders at its top; in the grid it is the pane's drag handle.
export function PaneHeader({ title, children }: { title: string; children?: ReactNode }) {
  const slot = useContext(PaneSlotContext);
  return (
    <div
      className={slot ? "pane-head is-handle" : "pane-head"}
      onPointerDown={slot?.press}
      onDoubleClick={slot?.doubleClick}
    >
      {slot && (
        <span className="pane-grip" aria-hidden>
          ⠿
        </span>
      )}
      <span className="pane-title">{title}</span>
      {children}
    </div>
  );
}
