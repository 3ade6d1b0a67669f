// The workspace's pane grid as a small record: columns left to right, each a stack of panes.
// Every operation returns a new record and leaves its input alone.
import { readKey, writeKey } from "./storage";

export type PaneKind = "explorer" | "agents" | "terminal" | "preview" | "inspector";

export const PANE_KINDS: readonly { id: PaneKind; title: string }[] = [
  { id: "explorer", title: "Explorer" },
  { id: "agents", title: "Agents" },
  { id: "terminal", title: "Terminal" },
  { id: "preview", title: "Game preview" },
  { id: "inspector", title: "Inspector" },
];

export interface Pane {
  id: PaneKind;
  /** Percent of the column's height. */
  size: number;
}

export interface Column {
  id: string;
  /** Percent of the grid's width. */
  size: number;
  panes: Pane[];
}

export interface Layout {
  cols: Column[];
}

export type DropZone = "center" | "left" | "right" | "top" | "bottom";

export const LAYOUT_KEY = "vexlor.layout.app.v1";

export function defaultLayout(): Layout {
  return {
    cols: [
      { id: "c1", size: 18, panes: [{ id: "explorer", size: 100 }] },
      {
        id: "c2",
        size: 52,
        panes: [
          { id: "agents", size: 30 },
          { id: "terminal", size: 70 },
        ],
      },
      { id: "c3", size: 30, panes: [{ id: "inspector", size: 100 }] },
    ],
  };
}

export function paneTitle(kind: PaneKind): string {
  return PANE_KINDS.find((k) => k.id === kind)?.title ?? kind;
}

export function isPaneKind(value: unknown): value is PaneKind {
  return PANE_KINDS.some((k) => k.id === value);
}

let columnCounter = 0;

export function newColumnId(): string {
  return `c${Date.now().toString(36)}${columnCounter++}`;
}

export function paneIds(layout: Layout): PaneKind[] {
  return layout.cols.flatMap((c) => c.panes.map((p) => p.id));
}

export function layoutSignature(layout: Layout): string {
  return layout.cols.map((c) => `${c.id}:${c.panes.map((p) => p.id).join(",")}`).join("|");
}

export function normalizeSizes<T extends { size: number }>(items: readonly T[]): T[] {
  const total = items.reduce((sum, item) => sum + item.size, 0) || 1;
  return items.map((item) => ({ ...item, size: (item.size * 100) / total }));
}

export function insertWithShare<T extends { size: number }>(
  items: readonly T[],
  index: number,
  item: T,
  share: number,
): T[] {
  const scaled = normalizeSizes(items).map((i) => ({ ...i, size: (i.size * (100 - share)) / 100 }));
  scaled.splice(index, 0, { ...item, size: share });
  return scaled;
}

export function removePane(layout: Layout, kind: PaneKind): Layout {
  const cols = layout.cols
    .map((c) => ({ ...c, panes: normalizeSizes(c.panes.filter((p) => p.id !== kind)) }))
    .filter((c) => c.panes.length > 0);
  return { cols: normalizeSizes(cols) };
}

export function addPane(layout: Layout, kind: PaneKind): Layout {
  if (paneIds(layout).includes(kind)) return layout;
  if (layout.cols.length === 0) return { cols: [{ id: newColumnId(), size: 100, panes: [{ id: kind, size: 100 }] }] };
  const cols = layout.cols.slice();
  const last = cols[cols.length - 1];
  const panes = [...last.panes.map((p) => ({ ...p, size: p.size * 0.65 })), { id: kind, size: 35 }];
  cols[cols.length - 1] = { ...last, panes: normalizeSizes(panes) };
  return { cols };
}

function swapPanes(layout: Layout, a: PaneKind, b: PaneKind): Layout {
  return {
    cols: layout.cols.map((c) => ({
      ...c,
      panes: c.panes.map((p) => (p.id === a ? { ...p, id: b } : p.id === b ? { ...p, id: a } : p)),
    })),
  };
}

/** The layout after pane `dragged` is dropped on the `zone` of pane `target`. */
export function movePane(layout: Layout, dragged: PaneKind, target: PaneKind, zone: DropZone): Layout {
  const present = paneIds(layout);
  if (dragged === target || !present.includes(dragged) || !present.includes(target)) return layout;
  if (zone === "center") return swapPanes(layout, dragged, target);

  const rest = removePane(layout, dragged);
  const at = rest.cols.findIndex((c) => c.panes.some((p) => p.id === target));
  const column = rest.cols[at];
  const cols = rest.cols.slice();
  if (zone === "top" || zone === "bottom") {
    const index = column.panes.findIndex((p) => p.id === target);
    const share = Math.max(column.panes[index].size / 2, 30);
    const panes = insertWithShare(column.panes, zone === "top" ? index : index + 1, { id: dragged, size: 0 }, share);
    cols[at] = { ...column, panes };
    return { cols };
  }
  const share = Math.max(column.size / 2, 22);
  const fresh: Column = { id: newColumnId(), size: 0, panes: [{ id: dragged, size: 100 }] };
  return { cols: insertWithShare(cols, zone === "left" ? at : at + 1, fresh, share) };
}

/** Writes in the sizes a resize reported; sizes that do not fit the structure are ignored. */
export function applyPanelSizes(
  layout: Layout,
  columnSizes?: readonly number[] | null,
  columnId?: string | null,
  paneSizes?: readonly number[] | null,
): Layout {
  let cols = layout.cols;
  if (columnSizes && columnSizes.length === cols.length) {
    cols = cols.map((c, i) => ({ ...c, size: columnSizes[i] }));
  }
  if (columnId != null && paneSizes) {
    const at = cols.findIndex((c) => c.id === columnId);
    if (at >= 0 && cols[at].panes.length === paneSizes.length) {
      cols = cols.slice();
      cols[at] = { ...cols[at], panes: cols[at].panes.map((p, i) => ({ ...p, size: paneSizes[i] })) };
    }
  }
  return cols === layout.cols ? layout : { cols };
}

/** Which part of a pane a point falls in; x and y are fractions of the pane's width and height. */
export function dropZone(x: number, y: number): DropZone {
  const m = Math.min(x, 1 - x, y, 1 - y);
  if (m > 0.25) return "center";
  if (m === x) return "left";
  if (m === 1 - x) return "right";
  if (m === y) return "top";
  return "bottom";
}

function isSize(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value) && value >= 0;
}

// Stored text comes from an earlier run, possibly of another version: anything not shaped exactly
// like a layout is refused rather than half-used.
function parseLayout(text: string): Layout | null {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return null;
  }
  const cols = (data as { cols?: unknown } | null)?.cols;
  if (!Array.isArray(cols)) return null;
  const seenPanes = new Set<string>();
  const seenCols = new Set<string>();
  const result: Column[] = [];
  for (const col of cols) {
    const { id, size, panes } = (col ?? {}) as Partial<Record<string, unknown>>;
    if (typeof id !== "string" || seenCols.has(id) || !isSize(size) || !Array.isArray(panes) || panes.length === 0) {
      return null;
    }
    seenCols.add(id);
    const kept: Pane[] = [];
    for (const pane of panes) {
      const { id: kind, size: height } = (pane ?? {}) as Partial<Record<string, unknown>>;
      if (!isPaneKind(kind) || seenPanes.has(kind) || !isSize(height)) return null;
      seenPanes.add(kind);
      kept.push({ id: kind, size: height });
    }
    result.push({ id, size, panes: kept });
  }
  return seenPanes.size > 0 ? { cols: result } : null;
}

export function loadLayout(): Layout {
  const text = readKey(LAYOUT_KEY);
  return (text !== null && parseLayout(text)) || defaultLayout();
}

export function saveLayout(layout: Layout): void {
  writeKey(LAYOUT_KEY, JSON.stringify(layout));
}
