import { memo } from "react";
import { formatAgo, formatClock } from "../../kit/format";
import type { EventLevel, EventRecord } from "../../state/model";
import { sameItems, useDispatch, useSelector } from "../../state/store";

export const EVENTS_SHOWN = 120;

const GLYPHS: Record<EventLevel, string> = { error: "✗", warn: "!", info: "·" };

/** The newest events first, at most EVENTS_SHOWN. */
export function latestEvents(events: readonly EventRecord[]): EventRecord[] {
  return events.slice(-EVENTS_SHOWN).reverse();
}

function agentIds(s: { agents: readonly { id: string }[] }): string[] {
  return s.agents.map((a) => a.id);
}

export function EventList({ now }: { now: number }) {
  const events = useSelector((s) => s.events);
  const ids = useSelector(agentIds, sameItems);
  const dispatch = useDispatch();
  const present = new Set(ids);
  return (
    <div className="event-list">
      {latestEvents(events).map((e) => (
        <EventRow
          key={e.id}
          event={e}
          now={now}
          onSelect={e.agentId && present.has(e.agentId) ? dispatch : undefined}
        />
      ))}
    </div>
  );
}

interface EventRowProps {
  event: EventRecord;
  now: number;
  onSelect?: (action: { type: "selectAgent"; id: string }) => void;
}

const EventRow = memo(function EventRow({ event, now, onSelect }: EventRowProps) {
  return (
    <div className={`event-row event-${event.level}`}>
      <span className="event-time">{formatClock(event.ts)}</span>
      <span className="event-glyph" aria-hidden>
        {GLYPHS[event.level]}
      </span>
      <span className="event-text">{event.text}</span>
      {onSelect && event.agentId && (
        <button
          type="button"
          className="term-link"
          onClick={() => onSelect({ type: "selectAgent", id: event.agentId! })}
        >
          select
        </button>
      )}
      <span className="event-age">{formatAgo(event.ts, now)}</span>
    </div>
  );
});
