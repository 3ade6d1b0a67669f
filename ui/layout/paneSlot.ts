import { createContext, type MouseEvent, type PointerEvent } from "react";

/** What the grid gives a pane's header: pressing starts a drag, double-clicking maximizes. */
export interface PaneSlot {
  press(e: PointerEvent<HTMLElement>): void;
  doubleClick(e: MouseEvent<HTMLElement>): void;
}

/** Absent in the narrow stack, where headers neither drag nor maximize. */
export const PaneSlotContext = createContext<PaneSlot | null>(null);
