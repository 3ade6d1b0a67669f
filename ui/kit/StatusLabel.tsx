import { statusLabel } from "../state/model";
import { StatusGlyph } from "./StatusGlyph";

const TONED = new Set(["working", "waiting", "completed", "error"]);

export function StatusLabel({ status }: { status: string }) {
  return (
    <span className={`status-label status-${TONED.has(status) ? status : "other"}`}>
      <StatusGlyph status={status} />
      <span>{statusLabel(status).toLowerCase()}</span>
    </span>
  );
}
