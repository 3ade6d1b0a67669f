// Moving a pane by its header: press, 6 px of travel, then a live target and drop zone until release.
import { useCallback, useEffect, useRef, type PointerEvent as ReactPointerEvent } from "react";
import { dropZone, movePane, type DropZone, type PaneKind } from "../state/paneLayout";
import { useWorkspaceStore } from "../state/store";
import { dragBegins, PANE_CONTROLS } from "./paneDrag";

export interface DragView {
  kind: PaneKind;
  x: number;
  y: number;
  target?: { kind: PaneKind; zone: DropZone; left: number; top: number; width: number; height: number };
}

function locate(kind: PaneKind, x: number, y: number): DragView {
  const pane = document.elementFromPoint(x, y)?.closest<HTMLElement>("[data-pane]");
  const target = pane?.dataset.pane as PaneKind | undefined;
  if (!pane || !target || target === kind) return { kind, x, y };
  const { left, top, width, height } = pane.getBoundingClientRect();
  const zone = dropZone((x - left) / width, (y - top) / height);
  return { kind, x, y, target: { kind: target, zone, left, top, width, height } };
}

/** `press` starts a drag from a header; `show` receives what the drag layer draws (null: nothing). */
export function usePaneDrag(show: (view: DragView | null) => void) {
  const store = useWorkspaceStore();
  const stop = useRef<(() => void) | null>(null);
  const shown = useRef(show);
  shown.current = show;

  useEffect(() => () => stop.current?.(), []);

  const press = useCallback(
    (kind: PaneKind, e: ReactPointerEvent<HTMLElement>) => {
      if (e.button !== 0 || (e.target as Element).closest(PANE_CONTROLS)) return;
      stop.current?.();
      const start = { x: e.clientX, y: e.clientY };
      const pane = e.currentTarget.closest<HTMLElement>("[data-pane]");
      let dragging = false;
      let last: DragView = { kind, ...start };

      const move = (ev: PointerEvent) => {
        const at = { x: ev.clientX, y: ev.clientY };
        if (!dragging) {
          if (!dragBegins(start, at)) return;
          dragging = true;
          document.documentElement.classList.add("is-pane-dragging");
          if (pane) pane.dataset.dragged = "";
        }
        last = locate(kind, at.x, at.y);
        shown.current(last);
      };
      const finish = (drop: boolean) => {
        const began = dragging;
        cleanup();
        // The layout as it is now, not as it was at the press: a pane may have gone meanwhile.
        if (drop && began && last.target) {
          const layout = movePane(store.getState().layout, kind, last.target.kind, last.target.zone);
          store.dispatch({ type: "setLayout", layout });
        }
      };
      const up = () => finish(true);
      const cancel = () => finish(false);
      const key = (ev: KeyboardEvent) => {
        if (ev.key === "Escape") finish(false);
      };
      function cleanup() {
        window.removeEventListener("pointermove", move);
        window.removeEventListener("pointerup", up);
        window.removeEventListener("pointercancel", cancel);
        window.removeEventListener("keydown", key, true);
        document.documentElement.classList.remove("is-pane-dragging");
        if (pane) delete pane.dataset.dragged;
        shown.current(null);
        stop.current = null;
      }
      window.addEventListener("pointermove", move);
      window.addEventListener("pointerup", up);
      window.addEventListener("pointercancel", cancel);
      window.addEventListener("keydown", key, true);
      stop.current = cleanup;
    },
    [store],
  );

  return press;
}
