// What the pane grid needs to decide about a press in a pane header, kept apart from the DOM.
import { paneIds, type Layout, type PaneKind } from "../state/paneLayout";

/** Straight-line pointer travel, in px, before a press in a header becomes a drag. */
export const DRAG_THRESHOLD = 6;

/** A press on these does its own job and never starts a drag or maximizes. */
export const PANE_CONTROLS = "button, input, select, textarea, a, [role='tab'], [role='option'], .fmenu, .search-clear";

export function dragBegins(from: { x: number; y: number }, to: { x: number; y: number }): boolean {
  return Math.hypot(to.x - from.x, to.y - from.y) >= DRAG_THRESHOLD;
}

/** At this width or less the panes stack instead of forming a grid. */
export const NARROW_WIDTH = 900;

export const NARROW_ORDER: readonly PaneKind[] = ["preview", "agents", "terminal", "inspector", "explorer"];

/** The layout's panes in the narrow window's fixed order, whatever their places in the grid. */
export function narrowPanes(layout: Layout): PaneKind[] {
  const present = new Set(paneIds(layout));
  return NARROW_ORDER.filter((kind) => present.has(kind));
}

/** The overlay's label for a drop zone. */
export function zoneLabel(zone: string): string {
  return zone === "center" ? "swap" : `dock ${zone}`;
}
