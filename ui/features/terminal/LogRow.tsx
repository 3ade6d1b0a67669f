import { memo } from "react";
import { formatClock } from "../../kit/format";
import { handle, providerColor, type Agent, type LogKind, type LogRecord } from "../../state/model";

const GLYPHS: Record<LogKind, string> = { think: "✻", sys: "", ok: "⏺", warn: "⏺", err: "⏺" };

export interface LogRowProps {
  record: LogRecord;
  agent: Agent | undefined;
  showAgent: boolean;
}

function LogRowView({ record, agent, showAgent }: LogRowProps) {
  const glyph = GLYPHS[record.kind];
  return (
    <div className={`log-row log-${record.kind}`}>
      <span className="log-time">{formatClock(record.ts)}</span>
      {showAgent && agent && (
        <span className="log-agent" style={{ color: providerColor(agent.provider) }}>
          {handle(agent)}
        </span>
      )}
      {glyph && (
        <span className="log-glyph" aria-hidden>
          {glyph}
        </span>
      )}
      <span className="log-text">{record.text}</span>
    </div>
  );
}

// Status lines replace agent records several times a second; a row only shows the handle.
export const LogRow = memo(
  LogRowView,
  (a, b) =>
    a.record === b.record &&
    a.showAgent === b.showAgent &&
    a.agent?.provider === b.agent?.provider &&
    a.agent?.instance === b.agent?.instance,
);
