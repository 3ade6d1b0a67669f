import { useCallback, useMemo, useState } from "react";
import { filterAgents, type WorkspaceState } from "../state/model";
import { useSelector } from "../state/store";
import { useClock } from "../kit/useClock";
import { AgentConfigDialog } from "../features/agents/AgentConfigDialog";
import { AgentsPane } from "../features/agents/AgentsPane";
import { ExplorerPane } from "../features/explorer/ExplorerPane";
import { FileViewerPane } from "../features/explorer/FileViewerPane";
import { NewAgentDialog } from "../features/agents/NewAgentDialog";
import { PreviewPlaceholderPane } from "../features/explorer/PreviewPlaceholderPane";
import { TerminalPane } from "../features/terminal/TerminalPane";
import type { TerminalTab } from "../state/terminalTab";
import { PaneGrid, PaneStack, type PaneViews } from "../layout/PaneGrid";
import { useNarrow } from "../layout/useNarrow";
import { sameListing } from "../layout/visibleAgents";

const visibleAgents = (s: WorkspaceState) => filterAgents(s.agents, s.filters);

interface NewAgentState {
  open: boolean;
  onStarted?: () => void;
}

/** The workspace page: the panes, the clock for their relative times, and the agent dialogs. */
export function WorkspaceView() {
  const now = useClock();
  const agents = useSelector(visibleAgents, sameListing);
  const [tab, setTab] = useState<TerminalTab>("all");
  const [newAgent, setNewAgent] = useState<NewAgentState>({ open: false });
  const [configured, setConfigured] = useState<string | null>(null);
  const narrow = useNarrow();

  const onNewAgent = useCallback((onStarted?: () => void) => setNewAgent({ open: true, onStarted }), []);
  const closeNewAgent = useCallback(() => setNewAgent({ open: false }), []);
  const closeConfig = useCallback(() => setConfigured(null), []);

  // The panes that read the store themselves are made once, so the clock never re-renders them.
  const still = useMemo(
    () => ({ explorer: <ExplorerPane />, preview: <PreviewPlaceholderPane />, inspector: <FileViewerPane /> }),
    [],
  );
  const panes = useMemo<PaneViews>(
    () => ({
      ...still,
      agents: (
        <AgentsPane agents={agents} now={now} onTab={setTab} onNewAgent={onNewAgent} onConfigure={setConfigured} />
      ),
      terminal: <TerminalPane agents={agents} now={now} tab={tab} onTab={setTab} />,
    }),
    [still, agents, now, tab, onNewAgent],
  );

  return (
    <>
      {narrow ? <PaneStack panes={panes} /> : <PaneGrid panes={panes} />}
      <NewAgentDialog open={newAgent.open} onClose={closeNewAgent} onStarted={newAgent.onStarted} />
      <AgentConfigDialog agentId={configured} onClose={closeConfig} />
    </>
  );
}
