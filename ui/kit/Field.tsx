import { cloneElement, isValidElement, useId, type ReactElement, type ReactNode } from "react";

interface ControlProps {
  id?: string;
  "aria-describedby"?: string;
}

export interface FieldProps {
  label: ReactNode;
  hint?: ReactNode;
  /** One control: an input, select or text area (or an element that passes `id` on to one). */
  children: ReactElement<ControlProps>;
}

export function Field({ label, hint, children }: FieldProps) {
  const fallbackId = useId();
  const hintId = useId();
  const control = isValidElement<ControlProps>(children) ? children : null;
  const id = control?.props.id ?? fallbackId;
  const described =
    [control?.props["aria-describedby"], hint ? hintId : undefined].filter(Boolean).join(" ") || undefined;
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      {control ? cloneElement(control, { id, "aria-describedby": described }) : children}
      {hint && (
        <div className="field-hint" id={hintId}>
          {hint}
        </div>
      )}
    </div>
  );
}

/** Two fields side by side. */
export function FieldRow({ children }: { children?: ReactNode }) {
  return <div className="field-row">{children}</div>;
}
