import type { ReactNode } from "react";

export interface SegmentedOptionProps {
  active: boolean;
  onClick: () => void;
  label: ReactNode;
  disabled?: boolean;
}

export function SegmentedOption({ active, onClick, label, disabled }: SegmentedOptionProps) {
  return (
    <button
      type="button"
      className={active ? "seg is-active" : "seg"}
      aria-pressed={active}
      onClick={onClick}
      disabled={disabled}
    >
      {label}
    </button>
  );
}

/** The row segmented options sit in. */
export function SegmentedRow({ children, label }: { children?: ReactNode; label?: string }) {
  return (
    <div className="seg-row" role="group" aria-label={label}>
      {children}
    </div>
  );
}
