import type { ButtonHTMLAttributes, ReactNode } from "react";
import type { LucideIcon } from "lucide-react";

export type ButtonVariant = "default" | "primary" | "ghost" | "danger";
export type ButtonSize = "normal" | "small";

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children"> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  icon?: LucideIcon;
  label?: ReactNode;
}

export function Button({
  variant = "default",
  size = "normal",
  icon: Icon,
  label,
  className,
  type = "button",
  ...rest
}: ButtonProps) {
  const classes = ["btn", `btn-${variant}`, size === "small" ? "btn-sm" : "", className ?? ""]
    .filter(Boolean)
    .join(" ");
  return (
    <button type={type} className={classes} {...rest}>
      {Icon && <Icon size={size === "small" ? 13 : 14} strokeWidth={1.75} aria-hidden />}
      {label !== undefined && label !== null && label !== "" && <span className="btn-label">{label}</span>}
    </button>
  );
}
