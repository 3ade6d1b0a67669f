import { useEffect, useId, useRef, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { IconButton } from "./IconButton";

export interface DialogFrameProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  wide?: boolean;
}

const FIRST_FIELD =
  "input:not([type]), input[type='text'], input[type='search'], input[type='email'], input[type='url'], " +
  "input[type='password'], input[type='number'], select, textarea, button:not([data-dialog-close])";

export function DialogFrame({ open, onClose, title, children, footer, wide = false }: DialogFrameProps) {
  const box = useRef<HTMLDivElement>(null);
  const titleId = useId();
  // The handler of the latest render, so a handler that changes while open is the one called.
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    if (!open) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const first = [...(box.current?.querySelectorAll<HTMLElement>(FIRST_FIELD) ?? [])].find(
      (el) => !(el as HTMLButtonElement).disabled,
    );
    first?.focus();
    // Captured at the window so Escape closes the dialog even when a menu inside handles it first.
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      if (before?.isConnected) before.focus();
    };
  }, [open]);

  if (!open) return null;
  // Only a press that starts on the backdrop itself closes; a drag out of the box does not.
  const onBackdrop = (e: MouseEvent<HTMLDivElement>) => {
    if (e.target === e.currentTarget) close.current();
  };
  return createPortal(
    <div className="dialog-backdrop" onMouseDown={onBackdrop}>
      <div
        ref={box}
        className={wide ? "dialog is-wide" : "dialog"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
      >
        <div className="dialog-head">
          <h2 className="dialog-title" id={titleId}>
            {title}
          </h2>
          <IconButton label="Close" icon={X} onClick={() => close.current()} data-dialog-close="" />
        </div>
        <div className="dialog-body">{children}</div>
        {footer && <div className="dialog-foot">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}
