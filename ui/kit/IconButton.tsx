import type { ButtonHTMLAttributes } from "react";
import type { LucideIcon } from "lucide-react";

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children" | "title"> {
  /** Tooltip and accessible name. */
  label: string;
  icon: LucideIcon;
  active?: boolean;
}

export function IconButton({
  label,
  icon: Icon,
  active = false,
  className,
  type = "button",
  ...rest
}: IconButtonProps) {
  const classes = ["icon-btn", active ? "is-active" : "", className ?? ""].filter(Boolean).join(" ");
  return (
    <button type={type} className={classes} title={label} aria-label={label} {...rest}>
      <Icon size={14} strokeWidth={1.75} aria-hidden />
    </button>
  );
}
