import { afterEach, describe, expect, it, vi } from "vitest";
import {
  LAYOUT_KEY,
  addPane,
  applyPanelSizes,
  defaultLayout,
  dropZone,
  insertWithShare,
  layoutSignature,
  loadLayout,
  movePane,
  normalizeSizes,
  paneIds,
  removePane,
  saveLayout,
  type Layout,
} from "./paneLayout";
import { memoryStorage } from "../testing/memoryStorage";

afterEach(() => vi.unstubAllGlobals());

// Sizes rounded to two decimals, so expectations read like the numbers on screen.
function shape(layout: Layout) {
  return layout.cols.map((c) => [
    Math.round(c.size * 100) / 100,
    c.panes.map((p) => `${p.id} ${Math.round(p.size * 100) / 100}`),
  ]);
}

describe("layout operations", () => {
  it("describe the default layout", () => {
    expect(paneIds(defaultLayout())).toEqual(["explorer", "agents", "terminal", "inspector"]);
    expect(layoutSignature(defaultLayout())).toBe("c1:explorer|c2:agents,terminal|c3:inspector");
  });

  it("swap on the centre, sizes staying with the places", () => {
    const moved = movePane(defaultLayout(), "terminal", "explorer", "center");
    expect(shape(moved)).toEqual([
      [18, ["terminal 100"]],
      [52, ["agents 30", "explorer 70"]],
      [30, ["inspector 100"]],
    ]);
    expect(moved.cols.map((c) => c.id)).toEqual(["c1", "c2", "c3"]);
  });

  it("dock right of a 30 percent column with a 22 percent column", () => {
    const moved = movePane(defaultLayout(), "agents", "inspector", "right");
    expect(shape(moved)).toEqual([
      [14.04, ["explorer 100"]],
      [40.56, ["terminal 100"]],
      [23.4, ["inspector 100"]],
      [22, ["agents 100"]],
    ]);
    expect(new Set(moved.cols.map((c) => c.id)).size).toBe(4);
  });

  it("dock left of a wide column with half its width", () => {
    const moved = movePane(defaultLayout(), "inspector", "terminal", "left");
    // Without c3 the middle column is 52/70 of the grid; half of that is the new column's share.
    const middle = (52 / 70) * 100;
    expect(shape(moved).map(([w]) => w)).toEqual(
      [(18 / 70) * 100 * (1 - middle / 200), middle / 2, middle * (1 - middle / 200)].map(
        (n) => Math.round(n * 100) / 100,
      ),
    );
    expect(paneIds(moved)).toEqual(["explorer", "inspector", "agents", "terminal"]);
  });

  const tall: Layout = {
    cols: [
      {
        id: "a",
        size: 50,
        panes: [
          { id: "explorer", size: 20 },
          { id: "inspector", size: 80 },
        ],
      },
      { id: "b", size: 50, panes: [{ id: "agents", size: 100 }] },
    ],
  };
  it.each([
    ["top of a pane of height 100 gives half", defaultLayout(), "inspector", "top", ["agents 50", "inspector 50"]],
    ["top of a pane of height 20 gives 30", tall, "explorer", "top", ["agents 30", "explorer 14", "inspector 56"]],
    ["bottom goes below the target", tall, "explorer", "bottom", ["explorer 14", "agents 30", "inspector 56"]],
  ] as const)("dock on the %s", (_name, layout, target, zone, panes) => {
    const moved = movePane(layout, "agents", target, zone);
    const column = moved.cols.find((c) => c.panes.some((p) => p.id === target))!;
    expect(shape({ cols: [column] })[0][1]).toEqual(panes);
  });

  it("moving away the only pane of a column drops the column and widens the rest", () => {
    // The terminal's 70 after the removal gives a share of 35.
    const moved = movePane(defaultLayout(), "explorer", "terminal", "bottom");
    expect(shape(moved)).toEqual([
      [63.41, ["agents 19.5", "terminal 45.5", "explorer 35"]],
      [36.59, ["inspector 100"]],
    ]);
  });

  it("change nothing for a drop on itself or with a pane that is not there", () => {
    const layout = defaultLayout();
    expect(movePane(layout, "agents", "agents", "left")).toBe(layout);
    expect(movePane(layout, "preview", "agents", "left")).toBe(layout);
    expect(movePane(layout, "agents", "preview", "center")).toBe(layout);
  });

  it("remove a pane, normalizing what is left", () => {
    expect(shape(removePane(defaultLayout(), "agents"))).toEqual([
      [18, ["explorer 100"]],
      [52, ["terminal 100"]],
      [30, ["inspector 100"]],
    ]);
    expect(shape(removePane(defaultLayout(), "inspector"))).toEqual([
      [25.71, ["explorer 100"]],
      [74.29, ["agents 30", "terminal 70"]],
    ]);
  });

  it("add a pane at the bottom of the last column, or as the only column", () => {
    expect(shape(addPane(defaultLayout(), "preview"))[2]).toEqual([30, ["inspector 65", "preview 35"]]);
    const layout = defaultLayout();
    expect(addPane(layout, "agents")).toBe(layout);
    expect(shape(addPane({ cols: [] }, "terminal"))).toEqual([[100, ["terminal 100"]]]);
  });

  it("normalize and insert with a share", () => {
    expect(normalizeSizes([{ size: 1 }, { size: 3 }])).toEqual([{ size: 25 }, { size: 75 }]);
    expect(normalizeSizes([{ size: 0 }, { size: 0 }])).toEqual([{ size: 0 }, { size: 0 }]);
    expect(insertWithShare([{ size: 2 }, { size: 2 }], 1, { size: 0 }, 20)).toEqual([
      { size: 40 },
      { size: 20 },
      { size: 40 },
    ]);
  });

  it("write in reported sizes only where they fit", () => {
    const layout = defaultLayout();
    const sized = applyPanelSizes(layout, [20, 50, 30], "c2", [40, 60]);
    expect(shape(sized)).toEqual([
      [20, ["explorer 100"]],
      [50, ["agents 40", "terminal 60"]],
      [30, ["inspector 100"]],
    ]);
    expect(applyPanelSizes(layout, [50, 50], "c9", [40, 60])).toBe(layout);
    expect(applyPanelSizes(layout, null, "c2", [100])).toBe(layout);
  });

  it("never change their input", () => {
    const layout = defaultLayout();
    const before = JSON.stringify(layout);
    movePane(layout, "terminal", "explorer", "center");
    movePane(layout, "agents", "inspector", "top");
    movePane(layout, "explorer", "inspector", "left");
    addPane(layout, "preview");
    removePane(layout, "agents");
    applyPanelSizes(layout, [10, 10, 80], "c2", [50, 50]);
    expect(JSON.stringify(layout)).toBe(before);
  });
});

describe("dropZone", () => {
  it.each([
    [0.5, 0.5, "center"],
    [0.3, 0.7, "center"],
    [0.1, 0.5, "left"],
    [0.9, 0.5, "right"],
    [0.5, 0.05, "top"],
    [0.5, 0.95, "bottom"],
    [0.25, 0.5, "left"],
    [0.1, 0.1, "left"],
    [0.9, 0.1, "right"],
    [0.5, 0.75, "bottom"],
  ])("(%s, %s) is %s", (x, y, zone) => expect(dropZone(x, y)).toBe(zone));
});

describe("stored layout", () => {
  const stored = (value: unknown) => {
    vi.stubGlobal("localStorage", memoryStorage());
    if (value !== undefined)
      localStorage.setItem(LAYOUT_KEY, typeof value === "string" ? value : JSON.stringify(value));
  };
  const col = (id: string, ...kinds: string[]) => ({
    id,
    size: 50,
    panes: kinds.map((k) => ({ id: k, size: 100 / kinds.length })),
  });

  it.each([
    ["absent", undefined],
    ["not JSON", "{cols:"],
    ["null", "null"],
    ["without columns", { cols: "c1" }],
    ["with no pane", { cols: [] }],
    ["with a duplicate kind", { cols: [col("a", "preview", "agents"), col("b", "preview")] }],
    ["with an unknown kind", { cols: [col("a", "agents"), col("b", "chat")] }],
    ["with an empty column", { cols: [col("a", "agents"), col("b")] }],
    ["with a size that is not a number", { cols: [{ id: "a", size: "50", panes: [{ id: "agents", size: 100 }] }] }],
    ["with a repeated column id", { cols: [col("a", "agents"), col("a", "terminal")] }],
  ])("loads the default when %s", (_name, value) => {
    stored(value);
    expect(loadLayout()).toEqual(defaultLayout());
  });

  it("round-trips a saved layout", () => {
    stored(undefined);
    const layout = movePane(addPane(defaultLayout(), "preview"), "preview", "explorer", "right");
    saveLayout(layout);
    expect(loadLayout()).toEqual(layout);
  });

  it("ignores a storage that refuses writes", () => {
    vi.stubGlobal("localStorage", memoryStorage(true));
    expect(() => saveLayout(defaultLayout())).not.toThrow();
    expect(loadLayout()).toEqual(defaultLayout());
  });
});
