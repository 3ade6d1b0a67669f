import { memo } from "react";
import { FileDiff, ListChecks, Pause, RotateCw, Settings, Square, SquareTerminal } from "lucide-react";
import {
  displayName,
  handle,
  needsYou,
  providerColor,
  rowBadge,
  specializationLabel,
  type Agent,
} from "../../state/model";
import { formatAgo } from "../../kit/format";
import { useAgent, useSelector } from "../../state/store";
import { changeCountText, useWorktreeChanges } from "../../state/worktreeChanges";
import { Button, IconButton, StatusGlyph } from "../../kit";

import { RojoControls } from "./RojoCell";
import { ChecksChip } from "./ChecksChip";

export interface RowActions {
  select(agent: Agent): void;
  open(agent: Agent): void;
  stop(agent: Agent): void;
  restart(agent: Agent): void;
  resume(agent: Agent): void;
  configure(agent: Agent): void;
  review(agent: Agent): void;
  runChecks(agent: Agent): void;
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
  const needing = needsYou(agent);
  return (
    <li className={`arow${selected ? " is-selected" : ""}${needing ? " needs-you" : ""}`}>
      <button
        type="button"
        className="arow-hit"
        aria-pressed={selected}
        aria-label={`${displayName(agent)}, ${task}, ${needing ? "needs you" : agent.status}`}
        title={agent.assignment}
        onClick={() => actions.select(agent)}
        onDoubleClick={() => actions.open(agent)}
      />
      <span className="arow-caret" aria-hidden title={needing ? "Needs you" : undefined}>
        {selected ? "›" : needing ? "•" : ""}
      </span>
      <span className="arow-glyph">
        <StatusGlyph status={agent.status} />
      </span>
      <span className="arow-handle" style={{ color: providerColor(agent.provider) }}>
        {handle(agent)}
      </span>
      <span className="arow-task">{task.toLowerCase()}</span>
      <span className={`arow-line${lineTone(agent)}`}>
        <span className="arow-line-text">{rowLine(agent)}</span>
        {agent.live.worktree && <RowChanges path={agent.live.worktree.path} base={agent.live.worktree.base} />}
      </span>
      {/* Takes the pointer for its tooltip, so it passes presses on to the row. */}
      <span
        className={`arow-badge is-${badge}`}
        title={`Real ${agent.live.command} session in ${agent.live.cwd}`}
        onClick={() => actions.select(agent)}
        onDoubleClick={() => actions.open(agent)}
      >
        {badge}
      </span>
      <span className="arow-sync">
        <ChecksChip agent={agent} />
        <RojoControls agent={agent} />
      </span>
      <span className="arow-age">{formatAgo(agent.lastActiveAt, now)}</span>
      <span className="arow-actions">
        {agent.restored && !running && (
          <Button
            variant="ghost"
            size="small"
            label={`Resume ${handle(agent)}`}
            onClick={() => actions.resume(agent)}
          />
        )}
        {running ? (
          <IconButton label="Real sessions can't be paused" icon={Pause} disabled />
        ) : (
          <IconButton label="Restart session" icon={RotateCw} onClick={() => actions.restart(agent)} />
        )}
        <IconButton label="Stop" icon={Square} disabled={!running} onClick={() => actions.stop(agent)} />
        {agent.live.worktree && (
          <IconButton label={`Review ${handle(agent)}`} icon={FileDiff} onClick={() => actions.review(agent)} />
        )}
        <IconButton label="Run checks" icon={ListChecks} onClick={() => actions.runChecks(agent)} />
        <IconButton label="Configure" icon={Settings} onClick={() => actions.configure(agent)} />
        <IconButton label="Open terminal" icon={SquareTerminal} onClick={() => actions.open(agent)} />
      </span>
    </li>
  );
}

/** The worktree's change count and its lines added and removed. */
function RowChanges({ path, base }: { path: string; base: string }) {
  const text = changeCountText(useWorktreeChanges(path, base));
  return text ? <span className="arow-changes">{text}</span> : null;
}

/** A row that follows its own agent in the store, so a status-line update redraws it alone. */
export const AgentRowById = memo(function AgentRowById({ id, ...rest }: Omit<AgentRowProps, "agent"> & { id: string }) {
  const agent = useAgent(id);
  // A custom agent's colour comes with detection, which may answer after its row is drawn.
  useSelector((s) => s.providers);
  return agent ? <AgentRow agent={agent} {...rest} /> : null;
});
