import { SPECIALIZATIONS } from "../../state/model";

export function SpecializationSelect({ value, onChange }: { value: string; onChange(next: string): void }) {
  return (
    <select value={value} onChange={(e) => onChange(e.target.value)}>
      {SPECIALIZATIONS.map((s) => (
        <option key={s.id} value={s.id}>
          {s.label}
        </option>
      ))}
    </select>
  );
}
