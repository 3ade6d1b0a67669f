// What the host keeps for the page between runs: the open and recent projects, the layout and each
// project's agents. The host's copy decides; local storage is only a cache, so serve mode on a new
// port (a new origin with empty storage) opens the same project and layout.
import type { AgentRecord, HostCommands, LaunchAnswer, UsageFigures } from "../host/commands";
import type { Unlisten } from "../host/bridge";
import { logFailure, warnFailed } from "../host/result";
import { PROVIDERS, type Agent, type StatusId, type UsageColumns } from "./model";
import { layoutFrom, saveLayout } from "./paneLayout";
import type { Dispatch } from "./reducer";
import { recentProjects, rememberProjects } from "./projects";
import type { WorkspaceStore } from "./workspaceStore";

export type HostStateDeps = Pick<
  HostCommands,
  | "stateGet"
  | "stateSet"
  | "agentsList"
  | "agentsSave"
  | "agentForget"
  | "agentLaunch"
  | "agentUsage"
  | "scrollbackForget"
>;

/** How often the agents' usage figures are read again; the host reads only what was appended. */
export const USAGE_POLL_MS = 5000;

/** How soon an agent record the host refused to save is offered again. */
export const SAVE_RETRY_MS = 5000;

const STATUS_IDS: readonly StatusId[] = ["working", "waiting", "idle", "completed", "error"];

export function agentRecord(agent: Agent): AgentRecord {
  const { live } = agent;
  return {
    id: agent.id,
    provider: agent.provider,
    command: live.command,
    task: agent.task,
    label: agent.label,
    assignment: agent.assignment,
    folder: live.cwd,
    ...(live.worktree
      ? {
          worktree: live.worktree.path,
          branch: live.worktree.branch,
          repo: live.worktree.repo,
          base: live.worktree.base,
        }
      : {}),
    status: agent.status,
    summary: live.lastLine,
    instance: agent.instance,
    ...(live.env ? { env: live.env } : {}),
  };
}

function variables(value: unknown): Record<string, string> | undefined {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const entries = Object.entries(value);
  return entries.every(([, v]) => typeof v === "string") ? Object.fromEntries(entries) : undefined;
}

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

/** A remembered agent, listed as stopped; null for a record without what a start needs. */
export function agentFromRecord(value: unknown, now: number): Agent | null {
  if (typeof value !== "object" || value === null) return null;
  const r = value as Record<string, unknown>;
  const id = text(r.id);
  const provider = text(r.provider);
  const folder = text(r.folder);
  const command = text(r.command) ?? PROVIDERS.find((p) => p.id === provider)?.id;
  if (!id || !provider || !folder || !command) return null;
  const worktree = text(r.worktree);
  const env = variables(r.env);
  const status = STATUS_IDS.find((s) => s === r.status);
  const updated = typeof r.updated_at === "number" ? r.updated_at : now;
  return {
    id,
    provider,
    instance: typeof r.instance === "number" && r.instance > 0 ? r.instance : 1,
    label: text(r.label) ?? "",
    task: text(r.task) ?? "",
    assignment: text(r.assignment) ?? "",
    // Its program is not running: whatever it was doing ended with the last run.
    status: status === "error" ? "error" : "idle",
    tokens: null,
    contextPct: null,
    lastActiveAt: updated,
    restored: true,
    live: {
      command,
      cwd: folder,
      ...(worktree
        ? {
            worktree: {
              path: worktree,
              branch: text(r.branch) ?? "",
              repo: text(r.repo) ?? "",
              base: text(r.base) ?? "",
            },
          }
        : {}),
      // The same variables and port block as its first start had.
      ...(env ? { env } : {}),
      sessionId: "",
      running: false,
      lastLine: "stopped with the last run",
    },
  };
}

function count(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : null;
}

/** Tokens and context share from the host's figures; null for what they do not give. */
export function usageColumns(value: unknown): UsageColumns {
  const u = (typeof value === "object" && value !== null ? value : {}) as Partial<Record<keyof UsageFigures, unknown>>;
  const used = count(u.context_used);
  const window = count(u.context_window);
  const split = { input: count(u.input), cached: count(u.cache_read), output: count(u.output) };
  return {
    tokens: count(u.total),
    contextPct: used !== null && window ? Math.min(100, Math.round((used / window) * 100)) : null,
    ...(Object.values(split).some((n) => n !== null) ? { tokenSplit: split } : {}),
  };
}

function isLaunchAnswer(value: unknown): value is LaunchAnswer {
  const a = value as Partial<LaunchAnswer> | null;
  return typeof a === "object" && a !== null && Array.isArray(a.args) && a.args.every((x) => typeof x === "string");
}

/** Saves the agent, then asks the host how to start it: its own session resumed, or a new one. */
export function hostLauncher(deps: Pick<HostStateDeps, "agentsSave" | "agentLaunch">, project: string, agent: Agent) {
  return async (resume: boolean): Promise<string[]> => {
    await deps.agentsSave(project, agentRecord(agent));
    const answer = await deps.agentLaunch(project, agent.id, resume);
    if (!isLaunchAnswer(answer)) throw new Error("the host gave no arguments to start the agent with");
    return answer.args;
  };
}

interface ProjectsValue {
  current: string;
  recent: string[];
}

function projectsFrom(value: unknown): ProjectsValue | null {
  const v = value as Partial<Record<string, unknown>> | null;
  if (typeof v !== "object" || v === null || typeof v.current !== "string" || !Array.isArray(v.recent)) return null;
  return { current: v.current, recent: v.recent.filter((p): p is string => typeof p === "string") };
}

/** Starts remembered agents again in their own sessions (the page's start, given from above). */
export type ResumeAgents = (project: string, agents: Agent[], dispatch: Dispatch) => void;

const RESUME_KEY = "resume_after_restart";

function pageValue(value: unknown): Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? { ...value } : {};
}

/** Before an update's restart: the agents running now are resumed by the next start. */
export async function resumeAfterRestart(
  store: WorkspaceStore,
  deps: Pick<HostStateDeps, "stateGet" | "stateSet">,
): Promise<void> {
  const ids = store
    .getState()
    .agents.filter((a) => a.live.running)
    .map((a) => a.id);
  const page = pageValue(await deps.stateGet("page").catch(logFailure("read the page's state before a restart")));
  await deps.stateSet("page", { ...page, [RESUME_KEY]: ids });
}

/** Loads the host's copy into the store, then keeps it up to date; returns the teardown. */
export function followHostState(
  store: WorkspaceStore,
  deps: HostStateDeps,
  resume?: ResumeAgents,
  /** Takes up the host's running sessions once a project's agents are listed. */
  attach: () => void = () => undefined,
): Unlisten {
  let live = true;
  let stopSaving: Unlisten = () => undefined;
  let timer: ReturnType<typeof setInterval> | undefined;
  let retry: ReturnType<typeof setTimeout> | undefined;
  // Agent id → the project it belongs to, from its first save on (what a removal forgets).
  const projectOf = new Map<string, string>();
  // Agent id → the record text the host has said it saved; only its answer puts a text here.
  const saved = new Map<string, string>();
  // Agent id → the record text being saved now, so an unchanged record is not sent twice.
  const saving = new Map<string, string>();
  let listedFor = "";

  const listAgents = (project: string) => {
    if (!project) return attach();
    if (listedFor === project) return;
    listedFor = project;
    deps.agentsList(project).then(
      (list) => {
        if (!live || !Array.isArray(list)) return;
        const now = Date.now();
        const agents = list.map((r) => agentFromRecord(r, now)).filter((a): a is Agent => a !== null);
        for (const a of agents) {
          projectOf.set(a.id, project);
          saved.set(a.id, JSON.stringify(agentRecord(a)));
        }
        store.dispatch({ type: "restoreAgents", agents });
        attach();
        void resumeMarked(project);
      },
      (error) => {
        warnFailed(`list the agents of ${project}`, error);
        attach();
      },
    );
  };

  // Agents an update's restart ended are resumed once, by the first page to list them.
  const resumeMarked = async (project: string) => {
    const page = pageValue(await deps.stateGet("page").catch(logFailure("read the agents to resume")));
    const marked = page[RESUME_KEY];
    if (!live || !Array.isArray(marked) || marked.length === 0) return;
    await deps.stateSet("page", { ...page, [RESUME_KEY]: [] }).catch(logFailure("clear the agents to resume"));
    const agents = store.getState().agents.filter((a) => a.restored && marked.includes(a.id));
    if (agents.length > 0) resume?.(project, agents, store.dispatch);
  };

  // A record counts as saved once the host answered; a refused one stays unsaved and is offered
  // again a little later (and at the next change).
  const retryLater = () => {
    if (!live || retry !== undefined) return;
    retry = setTimeout(() => {
      retry = undefined;
      if (live) saveAgents();
    }, SAVE_RETRY_MS);
  };

  const saveAgent = (project: string, id: string, record: AgentRecord, text: string) => {
    saving.set(id, text);
    deps.agentsSave(project, record).then(
      () => {
        if (saving.get(id) === text) saving.delete(id);
        // Removed meanwhile: its forget is on its way and the record must not read as kept.
        if (projectOf.has(id)) saved.set(id, text);
      },
      (error) => {
        if (saving.get(id) === text) saving.delete(id);
        warnFailed(`save the agent ${id} (tried again in ${SAVE_RETRY_MS / 1000} s)`, error);
        retryLater();
      },
    );
  };

  const saveAgents = () => {
    const { agents, projectDir } = store.getState();
    const present = new Set<string>();
    for (const agent of agents) {
      present.add(agent.id);
      const project = projectOf.get(agent.id) ?? projectDir;
      if (!project) continue;
      const record = agentRecord(agent);
      const text = JSON.stringify(record);
      if (saved.get(agent.id) === text || saving.get(agent.id) === text) continue;
      projectOf.set(agent.id, project);
      saveAgent(project, agent.id, record, text);
    }
    for (const [id, project] of projectOf) {
      if (present.has(id)) continue;
      projectOf.delete(id);
      saved.delete(id);
      saving.delete(id);
      deps.agentForget(project, id).catch(logFailure(`forget the agent ${id}`));
      deps.scrollbackForget(id).catch(logFailure(`forget the output kept of ${id}`));
    }
  };

  const load = Promise.all([
    deps.stateGet("projects").catch(logFailure("read the host's projects")),
    deps.stateGet("layout").catch(logFailure("read the host's layout")),
  ]);
  void load.then(([projects, layoutValue]) => {
    if (!live) return;
    const fromHost = projectsFrom(projects);
    if (fromHost) {
      rememberProjects(fromHost.current, fromHost.recent);
      if (fromHost.current !== store.getState().projectDir)
        store.dispatch({ type: "setProjectDir", dir: fromHost.current });
    }
    const layout = layoutFrom(layoutValue);
    if (layout) {
      saveLayout(layout);
      store.dispatch({ type: "setLayout", layout });
    }
    let state = store.getState();
    // A first run with the host: what this page had cached becomes the host's copy.
    if (!fromHost && state.projectDir)
      deps
        .stateSet("projects", { current: state.projectDir, recent: recentProjects() })
        .catch(logFailure("save the projects"));
    if (!layout) deps.stateSet("layout", state.layout).catch(logFailure("save the layout"));
    listAgents(state.projectDir);
    saveAgents();
    stopSaving = store.subscribe(() => {
      const next = store.getState();
      if (next.projectDir !== state.projectDir) {
        deps
          .stateSet("projects", { current: next.projectDir, recent: recentProjects() })
          .catch(logFailure("save the projects"));
        listAgents(next.projectDir);
      }
      if (next.layout !== state.layout) deps.stateSet("layout", next.layout).catch(logFailure("save the layout"));
      if (next.agents !== state.agents) saveAgents();
      state = next;
    });
    timer = setInterval(() => {
      const project = store.getState().projectDir;
      if (!project) return;
      deps.agentUsage(project).then(
        (answer) => {
          if (!live || typeof answer !== "object" || answer === null) return;
          const usage: Record<string, UsageColumns> = {};
          for (const [id, figures] of Object.entries(answer)) usage[id] = usageColumns(figures);
          store.dispatch({ type: "setUsage", usage });
        },
        logFailure(`read the agents' usage in ${project}`),
      );
    }, USAGE_POLL_MS);
  });

  return () => {
    live = false;
    stopSaving();
    if (timer !== undefined) clearInterval(timer);
    if (retry !== undefined) clearTimeout(retry);
  };
}
