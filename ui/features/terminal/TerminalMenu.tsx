import { useEffect, useRef } from "react";

export interface MenuPlace {
  x: number;
  y: number;
}

interface TerminalMenuProps {
  place: MenuPlace;
  canCopy: boolean;
  onClose: () => void;
  onCopy: () => void;
  onPaste: () => void;
  onSelectAll: () => void;
  onClear: () => void;
}

/** The terminal's right-click menu; closes on a choice, Escape or a click elsewhere. */
export function TerminalMenu({ place, canCopy, onClose, onCopy, onPaste, onSelectAll, onClear }: TerminalMenuProps) {
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    menu.current?.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus();
    const away = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node)) onClose();
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("mousedown", away, true);
    document.addEventListener("keydown", escape, true);
    return () => {
      document.removeEventListener("mousedown", away, true);
      document.removeEventListener("keydown", escape, true);
    };
  }, [onClose]);

  const item = (label: string, run: () => void, disabled = false) => (
    <button
      type="button"
      role="menuitem"
      className="term-menu-item"
      disabled={disabled}
      onClick={() => {
        // Run before closing: closing hands the focus back to the widget, which copy relies on.
        run();
        onClose();
      }}
    >
      {label}
    </button>
  );

  return (
    <div
      ref={menu}
      className="term-menu"
      role="menu"
      aria-label="Terminal"
      style={{ position: "fixed", left: place.x, top: place.y }}
    >
      {item("Copy", onCopy, !canCopy)}
      {item("Paste", onPaste)}
      {item("Select all", onSelectAll)}
      {item("Clear", onClear)}
    </div>
  );
}
