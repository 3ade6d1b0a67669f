import { useId, useRef, useState, type ReactNode } from "react";
import { Check, ChevronDown } from "lucide-react";
import { useDismiss } from "../../kit/useDismiss";
import { toggled } from "./filterOptions";

export interface FilterMenuOption {
  value: string;
  label: ReactNode;
  hint?: number;
}

export interface FilterMenuProps {
  label: string;
  options: readonly FilterMenuOption[];
  selected: readonly string[];
  onChange(next: string[]): void;
}

/** A multiple-choice popup; choosing keeps it open so several values can be ticked in a row. */
export function FilterMenu({ label, options, selected, onChange }: FilterMenuProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const listId = useId();

  useDismiss(root, open, () => setOpen(false));

  return (
    <div className="fmenu" ref={root}>
      <button
        type="button"
        className={open ? "fmenu-btn is-open" : "fmenu-btn"}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        onClick={() => setOpen((o) => !o)}
      >
        <span>{label}</span>
        {selected.length > 0 && <span className="fmenu-count">{selected.length}</span>}
        <ChevronDown size={12} strokeWidth={1.75} aria-hidden />
      </button>
      {open && (
        <div className="fmenu-pop" id={listId} role="listbox" aria-multiselectable="true" aria-label={label}>
          {options.map((o) => {
            const on = selected.includes(o.value);
            return (
              <button
                key={o.value}
                type="button"
                role="option"
                aria-selected={on}
                className="fmenu-opt"
                onClick={() => onChange(toggled(selected, o.value))}
              >
                <span className="fmenu-tick">{on && <Check size={12} strokeWidth={2} aria-hidden />}</span>
                <span className="fmenu-label">{o.label}</span>
                {o.hint !== undefined && <span className="fmenu-hint">{o.hint}</span>}
              </button>
            );
          })}
          {selected.length > 0 && (
            <>
              <div className="fmenu-sep" role="separator" />
              <button type="button" className="fmenu-opt fmenu-clear" onClick={() => onChange([])}>
                <span className="fmenu-tick" />
                <span className="fmenu-label">Clear</span>
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}
