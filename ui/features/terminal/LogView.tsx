import { useLayoutEffect, useRef, useState } from "react";
import { ArrowDown } from "lucide-react";
import type { Agent, LogRecord } from "../../state/model";
import { LogRow } from "./LogRow";

export const LOG_SHOWN = 300;
// Closer to the bottom than this counts as reading the latest lines.
const FOLLOW_SLACK = 24;

export interface LogViewProps {
  records: readonly LogRecord[];
  agents: ReadonlyMap<string, Agent>;
  showAgent: boolean;
  emptyText: string;
}

export function LogView({ records, agents, showAgent, emptyText }: LogViewProps) {
  const listRef = useRef<HTMLDivElement>(null);
  const [follow, setFollow] = useState(true);
  const shown = records.length > LOG_SHOWN ? records.slice(-LOG_SHOWN) : records;
  const lastId = shown.length > 0 ? shown[shown.length - 1].id : 0;

  useLayoutEffect(() => {
    const list = listRef.current;
    if (follow && list) list.scrollTop = list.scrollHeight;
  }, [shown.length, follow, lastId]);

  const onScroll = () => {
    const list = listRef.current;
    if (list) setFollow(list.scrollHeight - list.scrollTop - list.clientHeight < FOLLOW_SLACK);
  };

  return (
    <div className="log-view">
      <div className="log-list" ref={listRef} onScroll={onScroll} role="log" aria-live="off">
        {shown.length === 0 ? (
          <div className="log-empty">{emptyText}</div>
        ) : (
          shown.map((r) => <LogRow key={r.id} record={r} agent={agents.get(r.agentId)} showAgent={showAgent} />)
        )}
      </div>
      {!follow && (
        <button type="button" className="log-latest" onClick={() => setFollow(true)}>
          <ArrowDown size={12} aria-hidden />
          latest
        </button>
      )}
    </div>
  );
}
