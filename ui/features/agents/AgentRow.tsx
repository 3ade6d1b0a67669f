import { memo } from "react";
import { Pause, RotateCw, Settings, Square, SquareTerminal } from "lucide-react";
import { displayName, handle, providerColor, rowBadge, specializationLabel, type Agent } from "../../state/model";
import { formatAgo } from "../../kit/format";
import { useAgent } from "../../state/store";
import { IconButton, StatusGlyph } from "../../kit";

export interface RowActions {
  select(agent: Agent): void;
  open(agent: Agent): void;
  stop(agent: Agent): void;
  restart(agent: Agent): void;
  configure(agent: Agent): void;
}

export interface AgentRowProps {
  agent: Agent;
  now: number;
  selected: boolean;
  actions: RowActions;
}

export function rowLine(agent: Agent): string {
  const { live } = agent;
  return live.lastLine || (live.running ? "running" : "ended");
}

function lineTone(agent: Agent): string {
  if (agent.live.running) return "";
  return agent.status === "error" ? " is-error" : " is-faint";
}

export function AgentRow({ agent, now, selected, actions }: AgentRowProps) {
  const running = agent.live.running;
  const badge = rowBadge(agent);
  const task = specializationLabel(agent.task);
  return (
    <li className={selected ? "arow is-selected" : "arow"}>
      <button
        type="button"
        className="arow-hit"
        aria-pressed={selected}
        aria-label={`${displayName(agent)}, ${task}, ${agent.status}`}
        title={agent.assignment}
        onClick={() => actions.select(agent)}
        onDoubleClick={() => actions.open(agent)}
      />
      <span className="arow-caret" aria-hidden>
        {selected ? "›" : ""}
      </span>
      <span className="arow-glyph">
        <StatusGlyph status={agent.status} />
      </span>
      <span className="arow-handle" style={{ color: providerColor(agent.provider) }}>
        {handle(agent)}
      </span>
      <span className="arow-task">{task.toLowerCase()}</span>
      <span className={`arow-line${lineTone(agent)}`}>{rowLine(agent)}</span>
      {/* Takes the pointer for its tooltip, so it passes presses on to the row. */}
      <span
        className={`arow-badge is-${badge}`}
        title={`Real ${agent.live.command} session in ${agent.live.cwd}`}
        onClick={() => actions.select(agent)}
        onDoubleClick={() => actions.open(agent)}
      >
        {badge}
      </span>
      <span className="arow-age">{formatAgo(agent.lastActiveAt, now)}</span>
      <span className="arow-actions">
        {running ? (
          <IconButton label="Real sessions can't be paused" icon={Pause} disabled />
        ) : (
          <IconButton label="Restart session" icon={RotateCw} onClick={() => actions.restart(agent)} />
        )}
        <IconButton label="Stop" icon={Square} disabled={!running} onClick={() => actions.stop(agent)} />
        <IconButton label="Configure" icon={Settings} onClick={() => actions.configure(agent)} />
        <IconButton label="Open terminal" icon={SquareTerminal} onClick={() => actions.open(agent)} />
      </span>
    </li>
  );
}

/** A row that follows its own agent in the store, so a status-line update redraws it alone. */
export const AgentRowById = memo(function AgentRowById({ id, ...rest }: Omit<AgentRowProps, "agent"> & { id: string }) {
  const agent = useAgent(id);
  return agent ? <AgentRow agent={agent} {...rest} /> : null;
});
