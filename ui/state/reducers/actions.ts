// Every change to the workspace goes through one of these actions.
import type { SessionStatus } from "../../host/commands";
import type { Layout, PaneKind } from "../paneLayout";
import type { Agent, CliRecord, Filters, LiveSession, LogKind, UsageColumns } from "../model";

export type Action =
  | { type: "selectAgent"; id: string }
  | { type: "selectFile"; id: string; line?: number }
  | {
      type: "addAgent";
      id: string;
      provider: string;
      task: string;
      assignment: string;
      live: Pick<LiveSession, "command" | "cwd" | "worktree" | "env" | "setup" | "firstArgs">;
      label?: string;
    }
  | { type: "updateAgent"; id: string; patch: Partial<Pick<Agent, "label" | "task" | "assignment">> }
  | { type: "remove"; id: string }
  | { type: "setFilters"; patch: Partial<Filters> }
  | { type: "resetFilters" }
  | { type: "setProjectDir"; dir: string }
  | { type: "setClis"; clis: CliRecord[] }
  | { type: "liveStarted"; id: string; sessionId: string }
  | { type: "liveFailed"; id: string; error: string }
  | { type: "liveLine"; sessionId: string; text: string }
  | { type: "liveStatus"; sessionId: string; status: SessionStatus; reason: string; summary: string }
  | { type: "liveExited"; sessionId: string; code: number | null; stopped?: boolean; lost?: boolean }
  | { type: "liveAttached"; id: string; sessionId: string; report: AttachedReport | null }
  | { type: "agentLog"; id: string; logs: { kind: LogKind; text: string }[] }
  | { type: "restoreAgents"; agents: Agent[] }
  | { type: "setUsage"; usage: Record<string, UsageColumns> }
  | { type: "setLayout"; layout: Layout }
  | { type: "resetLayout" }
  | { type: "maximize"; id: PaneKind | null };

export type Dispatch = (action: Action) => void;

/** The host's word on a session a page attached to. */
export interface AttachedReport {
  status: SessionStatus;
  reason: string;
  summary: string;
}
