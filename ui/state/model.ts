// The workspace's records and the fixed tables every view shares.
import type { CliRecord, Worktree } from "../host/commands";
import { AGENT_CLIS } from "../host/contract";
import type { Layout, PaneKind } from "./paneLayout";

export type { CliRecord, Worktree };

export interface Provider {
  id: string;
  name: string;
  vendor: string;
  /** false: not offered anywhere in the interface. */
  available: boolean;
  color: string;
}

export interface ProviderEntry extends Provider {
  /** Whether the last detection found the provider's tool installed. */
  connected: boolean;
}

/** The agent CLIs of contract/agent-clis.json, each offered everywhere. */
export const PROVIDERS: readonly Provider[] = AGENT_CLIS.map(({ id, name, vendor, color }) => ({
  id,
  name,
  vendor,
  available: true,
  color,
}));

export interface Specialization {
  id: string;
  label: string;
}

export const SPECIALIZATIONS: readonly Specialization[] = [
  { id: "scripting", label: "Scripting" },
  { id: "ui", label: "UI" },
  { id: "modeling", label: "3D modeling" },
  { id: "world", label: "Map & worlds" },
  { id: "debugging", label: "Debugging" },
  { id: "testing", label: "Testing" },
  { id: "optimization", label: "Optimization" },
];

export type StatusId = "working" | "waiting" | "idle" | "completed" | "error";

export const STATUSES: readonly { id: StatusId; label: string }[] = [
  { id: "working", label: "Working" },
  { id: "waiting", label: "Waiting" },
  { id: "idle", label: "Idle" },
  { id: "completed", label: "Completed" },
  { id: "error", label: "Error" },
];

export interface LiveSession {
  command: string;
  cwd: string;
  worktree?: Worktree;
  /** The agent's own variables (VEXLOR_*), for every start. */
  env?: Record<string, string>;
  /** The project's setup commands and the first instruction: for the first start only. */
  setup?: string[];
  firstArgs?: string[];
  /** Empty until the first start. */
  sessionId: string;
  running: boolean;
  /** Absent while running and before the first end; null when the end gave no code. */
  exitCode?: number | null;
  lastLine: string;
  /** Set once the host reported on the session: from then on its status and line are the host's. */
  reported?: boolean;
  /** Why the session stands as it does, in the host's or the program's words. */
  reason?: string;
  /** When the current stretch of work began; absent unless working on the host's word. */
  workingSince?: number;
}

/** An agent's tokens by kind: fresh input, input read from the cache, and output. */
export interface TokenSplit {
  input: number | null;
  cached: number | null;
  output: number | null;
}

/** The usage figures the workspace shows for one agent. */
export interface UsageColumns {
  tokens: number | null;
  contextPct: number | null;
  tokenSplit?: TokenSplit;
}

export interface Agent {
  id: string;
  provider: string;
  instance: number;
  label: string;
  task: string;
  assignment: string;
  status: StatusId;
  /** From the agent's own records; null while unknown. */
  tokens: number | null;
  contextPct: number | null;
  /** What the total is made of, where the records say. */
  tokenSplit?: TokenSplit;
  lastActiveAt: number;
  live: LiveSession;
  /** Listed from an earlier run and not started since: its own session can be resumed. */
  restored?: boolean;
}

export type LogKind = "sys" | "think" | "ok" | "warn" | "err";

export interface LogRecord {
  id: number;
  agentId: string;
  ts: number;
  kind: LogKind;
  text: string;
}

export type EventLevel = "info" | "warn" | "error";

export interface EventRecord {
  id: number;
  ts: number;
  level: EventLevel;
  text: string;
  agentId?: string;
}

export interface Filters {
  query: string;
  providers: string[];
  tasks: string[];
  statuses: string[];
}

export const DEFAULT_FILTERS: Filters = { query: "", providers: [], tasks: [], statuses: [] };

export interface WorkspaceState {
  agents: Agent[];
  logs: LogRecord[];
  events: EventRecord[];
  providers: ProviderEntry[];
  selectedAgentId: string;
  selectedFileId: string;
  /** The line of the selected file to show, 1-based; 0 for its top. */
  selectedFileLine: number;
  filters: Filters;
  layout: Layout;
  maximized: PaneKind | null;
  projectDir: string;
  clis: CliRecord[] | null;
}

/** The vendor line of the user's own agents. */
export const CUSTOM_VENDOR = "Custom";

// The user's own agents as the last detection listed them: looked up by id like the built-in ones,
// so every mark and name shows them without the store at hand.
let customProviders: readonly Provider[] = [];

/** The providers the custom records of a detection describe; an agent's name is its id. */
export function customProvidersFrom(clis: readonly CliRecord[]): Provider[] {
  return clis
    .filter((c) => c.custom === true && !PROVIDERS.some((p) => p.id === c.provider))
    .map((c) => ({ id: c.provider, name: c.provider, vendor: CUSTOM_VENDOR, available: true, color: c.color ?? "" }));
}

export function setCustomProviders(list: readonly Provider[]): void {
  customProviders = list;
}

export function providerInfo(id: string): Provider | undefined {
  return PROVIDERS.find((p) => p.id === id) ?? customProviders.find((p) => p.id === id);
}

export function providerName(id: string): string {
  return providerInfo(id)?.name ?? id;
}

export function providerColor(id: string): string {
  return providerInfo(id)?.color || "var(--fg-3)";
}

export function specializationLabel(id: string): string {
  return SPECIALIZATIONS.find((s) => s.id === id)?.label ?? id;
}

export function statusLabel(id: string): string {
  return STATUSES.find((s) => s.id === id)?.label ?? id;
}

type Numbered = Pick<Agent, "provider" | "instance">;

/** "Claude Code #2" */
export function displayName(agent: Numbered): string {
  return `${providerName(agent.provider)} #${agent.instance}`;
}

/** "claude-code#2" */
export function handle(agent: Numbered): string {
  return `${providerName(agent.provider).toLowerCase().replace(/\s+/g, "-")}#${agent.instance}`;
}

/** An agent that waits for an answer from the user: a permission, a question, a menu, a sign-in. */
export function needsYou(agent: Agent): boolean {
  return agent.status === "waiting" && agent.live.running;
}

/** The agents that need the user, in list order. */
export function agentsNeedingYou(agents: readonly Agent[]): Agent[] {
  return agents.filter(needsYou);
}

/** How an agent's session stands, as its row and the terminal pane word it. */
export function rowBadge(agent: Agent): "live" | "stopped" | "ended" {
  if (agent.live.running) return "live";
  return agent.status === "idle" ? "stopped" : "ended";
}

/** The number the next agent of this provider gets: numbers are not reused below the highest. */
export function nextInstance(agents: readonly Agent[], provider: string): number {
  let highest = 0;
  for (const a of agents) if (a.provider === provider && a.instance > highest) highest = a.instance;
  return highest + 1;
}

export function filtersActive(filters: Filters): boolean {
  return (
    filters.query !== "" || filters.providers.length > 0 || filters.tasks.length > 0 || filters.statuses.length > 0
  );
}

export function filterAgents(agents: readonly Agent[], filters: Filters): Agent[] {
  const query = filters.query.trim().toLowerCase();
  return agents.filter((a) => {
    if (filters.providers.length > 0 && !filters.providers.includes(a.provider)) return false;
    if (filters.tasks.length > 0 && !filters.tasks.includes(a.task)) return false;
    if (filters.statuses.length > 0 && !filters.statuses.includes(a.status)) return false;
    if (query === "") return true;
    const text = `${displayName(a)} ${a.label} ${a.assignment} ${specializationLabel(a.task)}`.toLowerCase();
    return text.includes(query);
  });
}
