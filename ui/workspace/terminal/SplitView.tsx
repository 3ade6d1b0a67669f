import { EmptyState, StatusGlyph } from "../../core/kit";
import { handle, providerColor, specializationLabel, type Agent } from "../../core/model";
import { useDispatch } from "../../core/store";
import { splitAgents } from "./split";

export interface SplitViewProps {
  agents: readonly Agent[];
  selectedId: string;
}

export function SplitView({ agents, selectedId }: SplitViewProps) {
  const dispatch = useDispatch();
  const shown = splitAgents(agents, selectedId);
  if (shown.length === 0) return <EmptyState title="No agents match these filters" />;
  return (
    <div className={`split split-${shown.length}`}>
      {shown.map((agent) => {
        const selected = agent.id === selectedId;
        return (
          <section key={agent.id} className={selected ? "split-pane is-selected" : "split-pane"} aria-label={handle(agent)}>
            <button
              type="button"
              className="split-head"
              aria-pressed={selected}
              onClick={() => dispatch({ type: "selectAgent", id: agent.id })}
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
      })}
    </div>
  );
}
