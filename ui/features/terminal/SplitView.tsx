import { memo } from "react";
import { EmptyState, StatusGlyph } from "../../kit";
import { handle, providerColor, specializationLabel, type Agent } from "../../state/model";
import { useAgent, useDispatch } from "../../state/store";
import { splitAgents } from "./split";

export interface SplitViewProps {
  agents: readonly Agent[];
  selectedId: string;
}

export function SplitView({ agents, selectedId }: SplitViewProps) {
  const shown = splitAgents(agents, selectedId);
  if (shown.length === 0) return <EmptyState title="No agents match these filters" />;
  return (
    <div className={`split split-${shown.length}`}>
      {shown.map((agent) => (
        <SplitCell key={agent.id} id={agent.id} selected={agent.id === selectedId} />
      ))}
    </div>
  );
}

// The listing handed down ignores status-line changes, so each cell reads its own agent.
const SplitCell = memo(function SplitCell({ id, selected }: { id: string; selected: boolean }) {
  const dispatch = useDispatch();
  const agent = useAgent(id);
  if (!agent) return null;
  return (
    <section className={selected ? "split-pane is-selected" : "split-pane"} aria-label={handle(agent)}>
      <button
        type="button"
        className="split-head"
        aria-pressed={selected}
        onClick={() => dispatch({ type: "selectAgent", id })}
      >
        <StatusGlyph status={agent.status} />
        <span className="split-handle" style={{ color: providerColor(agent.provider) }}>
          {handle(agent)}
        </span>
        <span className="split-spec">{specializationLabel(agent.task).toLowerCase()}</span>
      </button>
      <div className="split-body">
        <div className="split-line">
          {agent.live.running ? "real session: " : "session ended: "}
          {agent.live.lastLine}
        </div>
        <div className="split-note">Open its own terminal tab to interact with it.</div>
      </div>
    </section>
  );
});
