import { useEffect, useState } from "react";
import { paneTitle } from "../state/paneLayout";
import { zoneLabel } from "./paneDrag";
import type { DragView } from "./usePaneDrag";

/** Insets of the drop overlay in the target pane, per zone. */
function zoneBox(t: NonNullable<DragView["target"]>) {
  const { left, top, width, height } = t;
  switch (t.zone) {
    case "left":
      return { left, top, width: width / 2, height };
    case "right":
      return { left: left + width / 2, top, width: width / 2, height };
    case "top":
      return { left, top, width, height: height / 2 };
    case "bottom":
      return { left, top: top + height / 2, width, height: height / 2 };
    default:
      return { left: left + 8, top: top + 8, width: Math.max(0, width - 16), height: Math.max(0, height - 16) };
  }
}

/** The drop overlay and the label that follows the pointer; re-rendered alone while dragging. */
export function DragLayer({ connect }: { connect(show: (view: DragView | null) => void): void }) {
  const [view, setView] = useState<DragView | null>(null);
  useEffect(() => connect(setView), [connect]);
  if (!view) return null;
  return (
    <>
      {view.target && (
        <div className="drop-zone" style={zoneBox(view.target)}>
          <span className="drop-zone-label mono">{zoneLabel(view.target.zone)}</span>
        </div>
      )}
      <div className="drag-label" style={{ left: view.x + 14, top: view.y + 12 }}>
        {paneTitle(view.kind)}
      </div>
    </>
  );
}
