import { Fragment, memo, useCallback, useMemo, useRef, type ReactNode } from "react";
import { Group, Panel, Separator, type Layout as PanelLayout } from "react-resizable-panels";
import { PANE_KINDS, applyPanelSizes, layoutSignature, paneIds, paneTitle, type PaneKind } from "../state/paneLayout";
import { useSelector, useWorkspaceStore } from "../state/store";
import { DragLayer } from "./DragLayer";
import { narrowPanes, PANE_CONTROLS } from "./paneDrag";
import { PaneSlotContext, type PaneSlot } from "./paneSlot";
import { usePaneDrag, type DragView } from "./usePaneDrag";

export type PaneViews = Record<PaneKind, ReactNode>;

const PaneCell = memo(function PaneCell({
  kind,
  slot,
  children,
}: {
  kind: PaneKind;
  slot: PaneSlot | null;
  children: ReactNode;
}) {
  return (
    <section className="pane" data-pane={kind} aria-label={paneTitle(kind)}>
      <PaneSlotContext.Provider value={slot}>{children}</PaneSlotContext.Provider>
    </section>
  );
});

/** Sizes the groups reported while a line is dragged, committed together when the drag ends. */
interface Pending {
  cols?: PanelLayout;
  panes: Record<string, PanelLayout>;
}

function inOrder<T extends { id: string }>(items: readonly T[], sizes: PanelLayout): number[] | null {
  const list = items.map((item) => sizes[item.id]);
  return list.every((n) => typeof n === "number" && Number.isFinite(n)) ? list : null;
}

/** The wide window's panes: columns of resizable panels, drag and drop, and one maximized pane. */
export function PaneGrid({ panes }: { panes: PaneViews }) {
  const store = useWorkspaceStore();
  const layout = useSelector((s) => s.layout);
  const maximized = useSelector((s) => s.maximized);
  const signature = layoutSignature(layout);

  const showDrag = useRef<(view: DragView | null) => void>(() => undefined);
  const connect = useCallback((show: (view: DragView | null) => void) => {
    showDrag.current = show;
  }, []);
  const press = usePaneDrag((view) => showDrag.current(view));

  // One slot per pane kind for the page's life, so headers never re-render for the grid's sake.
  const slots = useMemo(() => {
    const make = (kind: PaneKind): PaneSlot => ({
      press: (e) => press(kind, e),
      doubleClick: (e) => {
        if ((e.target as Element).closest(PANE_CONTROLS)) return;
        store.dispatch({ type: "maximize", id: store.getState().maximized === kind ? null : kind });
      },
    });
    return Object.fromEntries(PANE_KINDS.map(({ id }) => [id, make(id)])) as Record<PaneKind, PaneSlot>;
  }, [press, store]);

  const pending = useRef<Pending>({ panes: {} });
  const pendingFor = useRef(signature);
  if (pendingFor.current !== signature) {
    pendingFor.current = signature;
    pending.current = { panes: {} };
  }

  const commit = useCallback(() => {
    const { cols, panes: paneSizes } = pending.current;
    pending.current = { panes: {} };
    const current = store.getState().layout;
    let next = cols ? applyPanelSizes(current, inOrder(current.cols, cols)) : current;
    for (const [colId, sizes] of Object.entries(paneSizes)) {
      const column = next.cols.find((c) => c.id === colId);
      if (column) next = applyPanelSizes(next, null, colId, inOrder(column.panes, sizes));
    }
    if (next !== current) store.dispatch({ type: "setLayout", layout: next });
  }, [store]);

  const onEnd = useCallback(
    (_: PanelLayout, meta: { isUserInteraction: boolean }) => {
      if (meta.isUserInteraction) commit();
    },
    [commit],
  );

  let body: ReactNode;
  if (maximized && paneIds(layout).includes(maximized)) {
    body = (
      <div className="grid-max">
        <PaneCell kind={maximized} slot={slots[maximized]}>
          {panes[maximized]}
        </PaneCell>
      </div>
    );
  } else {
    body = (
      <Group
        key={signature}
        id="grid"
        className="grid"
        orientation="horizontal"
        resizeTargetMinimumSize={{ coarse: 20, fine: 7 }}
        onLayoutChange={(sizes) => {
          pending.current.cols = sizes;
        }}
        onLayoutChanged={onEnd}
      >
        {layout.cols.map((col, i) => (
          <Fragment key={col.id}>
            {i > 0 && <Separator className="sep sep-col" />}
            <Panel id={col.id} defaultSize={`${col.size}%`} minSize="10%" className="grid-col">
              <Group
                id={`col-${col.id}`}
                orientation="vertical"
                resizeTargetMinimumSize={{ coarse: 20, fine: 7 }}
                onLayoutChange={(sizes) => {
                  pending.current.panes[col.id] = sizes;
                }}
                onLayoutChanged={onEnd}
              >
                {col.panes.map((pane, j) => (
                  <Fragment key={pane.id}>
                    {j > 0 && <Separator className="sep sep-row" />}
                    <Panel id={pane.id} defaultSize={`${pane.size}%`} minSize="8%" className="grid-cell">
                      <PaneCell kind={pane.id} slot={slots[pane.id]}>
                        {panes[pane.id]}
                      </PaneCell>
                    </Panel>
                  </Fragment>
                ))}
              </Group>
            </Panel>
          </Fragment>
        ))}
      </Group>
    );
  }

  return (
    <div className="workspace">
      {body}
      <DragLayer connect={connect} />
    </div>
  );
}

/** The narrow window's panes, one below the other in a fixed order; no dragging or maximizing. */
export function PaneStack({ panes }: { panes: PaneViews }) {
  const layout = useSelector((s) => s.layout);
  return (
    <div className="stack">
      {narrowPanes(layout).map((kind) => (
        <PaneCell key={kind} kind={kind} slot={null}>
          {panes[kind]}
        </PaneCell>
      ))}
    </div>
  );
}
