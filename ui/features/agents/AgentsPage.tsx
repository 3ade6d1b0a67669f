import { memo, useMemo, useState } from "react";
import { Plus, Square, SquareTerminal } from "lucide-react";
import { handle, needsYou, providerColor, specializationLabel, type Agent, type TokenSplit } from "../../state/model";
import { formatAgo, formatCompact } from "../../kit/format";
import { useAgent, useDispatch, useSelector, useVisibleAgentIds, useWorkspaceStore } from "../../state/store";
import { useShell } from "../../state/shell";
import { useClock } from "../../kit/useClock";
import { Button, EmptyState, IconButton, ProviderMark, StatusLabel } from "../../kit";
import { FilterBar } from "./FilterBar";
import { providerSummaries, type ProviderSummary } from "./filterOptions";
import { useWorkflows } from "../../workflows/pageWorkflows";
import { NewAgentDialog } from "./NewAgentDialog";
import { AgentConfigDialog } from "./AgentConfigDialog";
import "./agents.css";
import "./agentsPage.css";

const grouping = new Intl.NumberFormat();

function sameSummaries(a: ProviderSummary[], b: ProviderSummary[]): boolean {
  return (
    a.length === b.length &&
    a.every((x, i) => {
      const y = b[i];
      return (
        x.id === y.id &&
        x.connected === y.connected &&
        x.count === y.count &&
        x.working === y.working &&
        x.needing === y.needing &&
        x.tokens === y.tokens
      );
    })
  );
}

export function AgentsPage() {
  const dispatch = useDispatch();
  const store = useWorkspaceStore();
  const workflows = useWorkflows();
  const { toast, go } = useShell();
  const now = useClock();
  const visible = useVisibleAgentIds();
  const total = useSelector((s) => s.agents.length);
  const summaries = useSelector((s) => providerSummaries(s.agents, s.providers), sameSummaries);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(() => new Set());
  const [adding, setAdding] = useState(false);
  const [configuring, setConfiguring] = useState<string | null>(null);

  // Ticks of agents that are filtered out or gone stay in the set but never count.
  const tickedVisible = useMemo(() => visible.filter((id) => ticked.has(id)), [visible, ticked]);
  const allTicked = visible.length > 0 && tickedVisible.length === visible.length;

  const toggle = (id: string, on: boolean) =>
    setTicked((set) => {
      const next = new Set(set);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  const bulkStop = () => {
    const agents = store.getState().agents;
    for (const id of tickedVisible) {
      const agent = agents.find((a) => a.id === id);
      if (agent) workflows.stop(agent);
    }
    toast(`Stopped ${tickedVisible.length} selected`, "ok");
  };

  const openInWorkspace = (id: string) => {
    dispatch({ type: "selectAgent", id });
    go("workspace");
  };

  return (
    <div className="apage">
      <div className="apage-head">
        <div>
          <h1 className="apage-title">Agents</h1>
          <p className="apage-sub">Several sessions of one provider run side by side, each with its own terminal.</p>
        </div>
        <Button variant="primary" icon={Plus} label="Add agent" onClick={() => setAdding(true)} />
      </div>

      <div className="apage-cards">
        {summaries.map((p) => (
          <div className="pcard" key={p.id} aria-label={p.name}>
            <div className="pcard-name">
              <ProviderMark provider={p.id} size={16} /> {p.name}
            </div>
            {p.connected ? (
              <>
                <div className="pcard-figure">{p.count}</div>
                <div className="pcard-line">
                  {p.needing > 0 && <span className="pcard-needing">{p.needing} need you, </span>}
                  {p.working} working, {formatCompact(p.tokens)} tok
                </div>
              </>
            ) : (
              <>
                <div className="pcard-figure is-off">off</div>
                <div className="pcard-line">not connected</div>
              </>
            )}
          </div>
        ))}
      </div>

      <div className="apage-panel">
        <FilterBar shown={visible.length} total={total} />
        <div className="bulk-bar">
          <span>{tickedVisible.length > 0 ? `${tickedVisible.length} selected` : "Select rows for bulk actions"}</span>
          <span className="bulk-space" />
          <Button
            variant="danger"
            size="small"
            icon={Square}
            label="Stop"
            disabled={tickedVisible.length === 0}
            onClick={bulkStop}
          />
        </div>
        <div className="atable-scroll">
          <table className="atable">
            <thead>
              <tr>
                <th className="col-tick">
                  <input
                    type="checkbox"
                    aria-label="Select all visible"
                    checked={allTicked}
                    onChange={() => setTicked(allTicked ? new Set() : new Set(visible))}
                  />
                </th>
                <th>session</th>
                <th>task</th>
                <th>assignment</th>
                <th>status</th>
                <th className="num">tokens</th>
                <th className="num">context</th>
                <th>last active</th>
                <th aria-label="Actions" />
              </tr>
            </thead>
            <tbody>
              {visible.map((id) => (
                <TableRow
                  key={id}
                  id={id}
                  now={now}
                  ticked={ticked.has(id)}
                  onTick={toggle}
                  onOpen={openInWorkspace}
                  onConfigure={setConfiguring}
                />
              ))}
            </tbody>
          </table>
          {visible.length === 0 && (
            <EmptyState
              title="No agents match these filters"
              action={<Button size="small" label="Clear filters" onClick={() => dispatch({ type: "resetFilters" })} />}
            />
          )}
        </div>
      </div>

      <NewAgentDialog open={adding} onClose={() => setAdding(false)} />
      <AgentConfigDialog agentId={configuring} onClose={() => setConfiguring(null)} />
    </div>
  );
}

interface TableRowProps {
  id: string;
  now: number;
  ticked: boolean;
  onTick(id: string, on: boolean): void;
  onOpen(id: string): void;
  onConfigure(id: string): void;
}

/** "1,200 in · 300 cached · 45 out", the kinds the records give. */
function splitText(split: TokenSplit | undefined): string | undefined {
  if (!split) return undefined;
  const parts: [number | null, string][] = [
    [split.input, "in"],
    [split.cached, "cached"],
    [split.output, "out"],
  ];
  const known = parts.filter(([n]) => n !== null).map(([n, what]) => `${grouping.format(n as number)} ${what}`);
  return known.length ? known.join(" · ") : undefined;
}

const TableRow = memo(function TableRow({ id, now, ticked, onTick, onOpen, onConfigure }: TableRowProps) {
  const agent: Agent | undefined = useAgent(id);
  if (!agent) return null;
  const name = handle(agent);
  return (
    <tr className={ticked ? "is-ticked" : undefined}>
      <td className="col-tick">
        <input
          type="checkbox"
          aria-label={`Select ${name}`}
          checked={ticked}
          onChange={(e) => onTick(id, e.target.checked)}
        />
      </td>
      <td className="mono" style={{ color: providerColor(agent.provider) }}>
        {name}
      </td>
      <td className="dim">{specializationLabel(agent.task).toLowerCase()}</td>
      <td className="col-assignment">{agent.assignment}</td>
      <td>
        <StatusLabel status={agent.status} />
        {needsYou(agent) && (
          <span className="needs-you-mark" title={agent.live.reason || "Waiting for your answer"}>
            needs you
          </span>
        )}
      </td>
      <td className="num" title={splitText(agent.tokenSplit)}>
        {agent.tokens === null ? "-" : grouping.format(agent.tokens)}
      </td>
      <td className="num">{agent.contextPct === null ? "-" : `${agent.contextPct}%`}</td>
      <td>{formatAgo(agent.lastActiveAt, now)}</td>
      <td className="col-actions">
        <IconButton label="Open in workspace" icon={SquareTerminal} onClick={() => onOpen(id)} />
        <Button variant="ghost" size="small" label="Configure" onClick={() => onConfigure(id)} />
      </td>
    </tr>
  );
});
