import { lazy, Suspense, useCallback, useEffect, useMemo } from "react";
import { EmptyState, StatusGlyph, TabStrip, type Tab } from "../../kit";
import { paneTitle } from "../../state/paneLayout";
import { PaneHeader } from "../../layout/PaneHeader";
import { handle, needsYou, providerColor, rowBadge, specializationLabel, type Agent } from "../../state/model";
import { sameListing } from "../../layout/visibleAgents";
import { useAgent, useDispatch, useSelector } from "../../state/store";
import type { TerminalTab } from "../../state/terminalTab";
import { EventList } from "./EventList";
import { InstructionLine } from "./InstructionLine";
import { LogView } from "./LogView";
import { SplitView } from "./SplitView";
import { WorktreeStatusChip } from "./WorktreeStatusChip";
import "./terminal.css";

// The emulator is most of the page's script and no part of its first screen: it loads when a
// terminal is first shown.
const TerminalView = lazy(() => import("./TerminalView").then((m) => ({ default: m.TerminalView })));

export interface TerminalPaneProps {
  /** The agents that pass the filters. */
  agents: Agent[];
  now: number;
  tab: TerminalTab;
  onTab(tab: TerminalTab): void;
  onReview?(): void;
}

export function TerminalPane({ agents, now, tab, onTab, onReview }: TerminalPaneProps) {
  // Status lines are left to the parts that show them, so they do not redraw the whole pane.
  const all = useSelector((s) => s.agents, sameListing);
  const selectedId = useSelector((s) => s.selectedAgentId);
  const dispatch = useDispatch();
  const selected = all.find((a) => a.id === selectedId);
  const errors = all.filter((a) => a.status === "error").length;

  const firstId = all[0]?.id;
  useEffect(() => {
    if (tab === "agent" && !selected && firstId) dispatch({ type: "selectAgent", id: firstId });
  }, [tab, selected, firstId, dispatch]);

  const tabs: Tab[] = [
    { id: "all", label: "all output", count: agents.length },
    { id: "agent", label: selected ? handle(selected) : "terminal" },
    { id: "split", label: "split" },
    {
      id: "events",
      label: (
        <>
          events
          {errors > 0 && <span className="tab-errors">{` ${errors}`}</span>}
        </>
      ),
    },
  ];

  const showInstruction = tab === "all" || tab === "split" || (tab === "agent" && !selected);

  return (
    <section className="tpane" aria-label="Terminals">
      <PaneHeader title={paneTitle("terminal")}>
        <TabStrip tabs={tabs} current={tab} onChange={(id) => onTab(id as TerminalTab)} label="Terminal views" />
      </PaneHeader>
      {tab === "agent" && <SessionStrip agents={all} selectedId={selectedId} />}
      {tab === "agent" && selected && <MetaLine agent={selected} onReview={onReview} />}
      <div className="tpane-body">
        {tab === "all" && <Feed visible={agents} all={all} />}
        {tab === "agent" && <AgentBody agent={selected} />}
        {tab === "split" && <SplitView agents={agents} selectedId={selectedId} />}
        {tab === "events" && <EventList now={now} />}
      </div>
      {showInstruction && <InstructionLine agent={selected} />}
    </section>
  );
}

function SessionStrip({ agents, selectedId }: { agents: readonly Agent[]; selectedId: string }) {
  const dispatch = useDispatch();
  return (
    <div className="session-strip" role="tablist" aria-label="Agent sessions">
      {agents.map((agent) => {
        const current = agent.id === selectedId;
        const needing = needsYou(agent);
        return (
          <button
            key={agent.id}
            type="button"
            role="tab"
            aria-selected={current}
            aria-description={needing ? "needs you" : undefined}
            title={needing ? `Needs you: ${agent.live.reason || agent.live.lastLine}` : undefined}
            className={`session-tab${current ? " is-current" : ""}${needing ? " needs-you" : ""}`}
            style={current ? { color: providerColor(agent.provider) } : undefined}
            onClick={() => dispatch({ type: "selectAgent", id: agent.id })}
          >
            <StatusGlyph status={agent.status} />
            {handle(agent)}
            {needing && (
              <span className="needs-you-dot" aria-hidden>
                •
              </span>
            )}
          </button>
        );
      })}
    </div>
  );
}

function MetaLine({ agent, onReview }: { agent: Agent; onReview?: () => void }) {
  const { worktree } = agent.live;
  return (
    <div className="meta-line">
      <span className="meta-assignment">{agent.assignment}</span>
      <span className="meta-dim">{specializationLabel(agent.task).toLowerCase()}</span>
      {worktree ? (
        <>
          <WorktreeStatusChip path={worktree.path} base={worktree.base} branch={worktree.branch} />
          {onReview && (
            <button type="button" className="term-link" onClick={onReview}>
              {`Review ${handle(agent)}`}
            </button>
          )}
        </>
      ) : (
        <span className="meta-dim meta-where">{`${rowBadge(agent)} in ${agent.live.cwd}`}</span>
      )}
    </div>
  );
}

function AgentBody({ agent }: { agent: Agent | undefined }) {
  const dispatch = useDispatch();
  const openFile = useCallback(
    (path: string, line: number) => dispatch({ type: "selectFile", id: path, line }),
    [dispatch],
  );
  if (!agent) return <EmptyState title="No agent selected" />;
  const { sessionId, running, cwd } = agent.live;
  if (!sessionId) return <NotStarted id={agent.id} />;
  return (
    <Suspense fallback={null}>
      <TerminalView key={sessionId} sessionId={sessionId} running={running} cwd={cwd} onOpenFile={openFile} />
    </Suspense>
  );
}

function NotStarted({ id }: { id: string }) {
  return <EmptyState title="Session has not started" text={useAgent(id)?.live.lastLine} />;
}

function Feed({ visible, all }: { visible: readonly Agent[]; all: readonly Agent[] }) {
  const dispatch = useDispatch();
  const logs = useSelector((s) => s.logs);
  const visibleKey = visible.map((a) => a.id).join("\n");
  const records = useMemo(() => {
    const ids = new Set(visibleKey.split("\n"));
    return logs.filter((r) => ids.has(r.agentId));
  }, [logs, visibleKey]);
  const byId = useMemo(() => new Map(all.map((a) => [a.id, a])), [all]);

  if (all.length === 0) {
    return <EmptyState title="Nothing running yet" text="Start an agent and its terminal output appears here." />;
  }
  if (visible.length === 0) {
    return (
      <EmptyState
        title="No agents match these filters"
        text="The feed follows the agent filters above."
        action={
          <button type="button" className="term-link" onClick={() => dispatch({ type: "resetFilters" })}>
            clear filters
          </button>
        }
      />
    );
  }
  return <LogView records={records} agents={byId} showAgent emptyText="nothing yet" />;
}
