import { useMemo, useRef } from "react";
import { Plus } from "lucide-react";
import type { Agent } from "../../state/model";
import { sameItems, useDispatch, useSelector } from "../../state/store";
import { PaneHeader } from "../../layout/PaneHeader";
import { Button, EmptyState } from "../../kit";
import type { TerminalTab } from "../../state/terminalTab";
import { AgentRowById } from "./AgentRow";
import { FilterBar } from "./FilterBar";
import { sameCounts, statusCounts } from "./filterOptions";
import { useRowActions } from "./useRowActions";
import { useStudio } from "../../state/pageTools";
import { ROJO_INSTALL_HINT } from "../../state/studio";
import "./agents.css";

export interface AgentsPaneProps {
  agents: Agent[];
  now: number;
  onTab(tab: TerminalTab): void;
  onNewAgent(onStarted?: () => void): void;
  onConfigure(agentId: string): void;
  onReview?(): void;
}

export function AgentsPane({ agents, now, onTab, onNewAgent, onConfigure, onReview }: AgentsPaneProps) {
  const dispatch = useDispatch();
  const total = useSelector((s) => s.agents.length);
  const counts = useSelector((s) => statusCounts(s.agents), sameCounts);
  const selectedId = useSelector((s) => s.selectedAgentId);
  const rojoMissing = useStudio((v) => v.setup !== null && v.setup.projectFile !== null && v.setup.rojo === null);
  const resumable = useSelector((s) => s.agents.filter((a) => a.restored && !a.live.running), sameItems);

  // Rows are keyed by id and read their own record; a new list with the same ids is the same list.
  const idsRef = useRef<string[]>([]);
  const ids = agents.map((a) => a.id);
  if (!sameItems(ids, idsRef.current)) idsRef.current = ids;
  const visible = idsRef.current;

  const actions = useRowActions(
    (agent) => {
      dispatch({ type: "selectAgent", id: agent.id });
      onTab("agent");
    },
    (agent) => onConfigure(agent.id),
    () => onReview?.(),
  );
  const newAgent = useMemo(() => () => onNewAgent(() => onTab("agent")), [onNewAgent, onTab]);

  return (
    <section className="apane" aria-label="Agent swarm">
      <PaneHeader title="agents">
        <span className="apane-counts">
          {counts.needing > 0 && <span className="count-needing">{counts.needing} need you</span>}
          <span className="count-working">{counts.working} working</span>
          {counts.error > 0 && <span className="count-error">{counts.error} error</span>}
        </span>
        <span className="pane-head-space" />
        {resumable.length > 0 && (
          <Button
            variant="ghost"
            size="small"
            label="Resume all"
            onClick={() => {
              for (const agent of resumable) actions.resume(agent);
            }}
          />
        )}
        <Button variant="ghost" size="small" icon={Plus} label="new agent" onClick={newAgent} />
      </PaneHeader>
      <FilterBar shown={visible.length} total={total} />
      {visible.length > 0 ? (
        <ul className="alist" aria-label="Agent sessions">
          {visible.map((id) => (
            <AgentRowById key={id} id={id} now={now} selected={id === selectedId} actions={actions} />
          ))}
        </ul>
      ) : total > 0 ? (
        <EmptyState
          title="No agents match these filters"
          text="Try a different provider, task or token threshold."
          action={<Button size="small" label="Clear filters" onClick={() => dispatch({ type: "resetFilters" })} />}
        />
      ) : (
        <EmptyState
          title="No agents yet"
          text="Start an agent to run Claude Code, Codex or Gemini CLI on this project, each in its own worktree."
          action={<Button variant="primary" size="small" label="New agent" onClick={newAgent} />}
        />
      )}
      {rojoMissing && <div className="rojo-hint">{ROJO_INSTALL_HINT}</div>}
    </section>
  );
}
