import { useRef, useState } from "react";
import { Check, Columns2 } from "lucide-react";
import { Button } from "../kit";
import { PANE_KINDS, addPane, paneIds, removePane } from "../state/paneLayout";
import { useDispatch, useSelector } from "../state/store";
import { useDismiss } from "../kit/useDismiss";

/** Shows or hides panes, restores a maximized pane and resets the grid. */
export function LayoutMenu() {
  const layout = useSelector((s) => s.layout);
  const maximized = useSelector((s) => s.maximized);
  const dispatch = useDispatch();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useDismiss(box, open, () => setOpen(false));

  const present = paneIds(layout);
  return (
    <div className="menu-anchor layout-menu" ref={box}>
      <Button
        variant="ghost"
        size="small"
        icon={Columns2}
        label="layout"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      />
      {open && (
        <div className="menu menu-right" role="menu" aria-label="Layout">
          <div className="menu-label">Panes</div>
          {PANE_KINDS.map(({ id, title }) => {
            const shown = present.includes(id);
            return (
              <button
                key={id}
                className="menu-item"
                role="menuitemcheckbox"
                aria-checked={shown}
                disabled={shown && present.length === 1}
                onClick={() => {
                  const next = shown ? removePane(layout, id) : addPane(layout, id);
                  if (next.cols.length > 0) dispatch({ type: "setLayout", layout: next });
                }}
              >
                <span className="menu-tick">{shown && <Check size={13} aria-hidden />}</span>
                <span className="menu-text">{title}</span>
                {maximized === id && <span className="menu-hint">maximized</span>}
              </button>
            );
          })}
          <div className="menu-sep" role="separator" />
          {maximized && (
            <button className="menu-item" role="menuitem" onClick={() => dispatch({ type: "maximize", id: null })}>
              <span className="menu-tick" />
              <span className="menu-text">Restore all panes</span>
            </button>
          )}
          <button
            className="menu-item"
            role="menuitem"
            onClick={() => {
              dispatch({ type: "resetLayout" });
              setOpen(false);
            }}
          >
            <span className="menu-tick" />
            <span className="menu-text">Reset layout</span>
          </button>
          <p className="menu-note">
            Drag a pane's header to move it. Drag the lines between panes to resize. Double-click a header to maximize.
          </p>
        </div>
      )}
    </div>
  );
}
