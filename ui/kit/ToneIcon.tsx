import { CircleCheck, CircleExclamationPoint, Info } from "lucide-react";
import type { ToastTone } from "../state/shell";

const ICONS = { ok: CircleCheck, warn: CircleExclamationPoint, info: Info } as const;

/** A filled circled mark in the tone's colour: check for ok, exclamation for warn, "i" for info. */
export function ToneIcon({ tone, size = 14 }: { tone: ToastTone; size?: number }) {
  const Icon = ICONS[tone] ?? Info;
  return <Icon className={`tone-icon tone-${tone}`} size={size} fill="currentColor" strokeWidth={2} aria-hidden />;
}
