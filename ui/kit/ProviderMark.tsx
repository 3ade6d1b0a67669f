import { providerColor } from "../state/model";

/** Side in pixels of a mark asked for at size s: half of s, rounded, kept between 6 and 10. */
export function providerMarkSide(size: number): number {
  return Math.min(10, Math.max(6, Math.round(size / 2)));
}

export interface ProviderMarkProps {
  provider: string;
  size?: number;
  className?: string;
}

export function ProviderMark({ provider, size = 8, className }: ProviderMarkProps) {
  const side = providerMarkSide(size);
  return (
    <span
      className={className ? `pmark ${className}` : "pmark"}
      aria-hidden
      style={{ width: side, height: side, background: providerColor(provider) }}
    />
  );
}
