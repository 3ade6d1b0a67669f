import type { MouseEvent } from "react";
import { Settings } from "lucide-react";
import { isDesktop } from "../host/bridge";
import type { HostCommands } from "../host/commands";
import { useHost } from "../state/hostContext";
import { IconButton, ProviderMark } from "../kit";
import { LayoutMenu } from "./LayoutMenu";
import { sameItems, useSelector } from "../state/store";
import { useShell, type Route } from "../state/shell";
import { ProjectMenu } from "./ProjectMenu";
import { agentsNeedingYou } from "../state/model";
import { startWindowDrag, toggleMaximize, WindowControls } from "./WindowControls";
import { useStudio } from "../state/pageTools";
import { displayName } from "../state/model";

/** A press on these does its own job and never moves the window. */
const BAR_CONTROLS = "button, a, input, select, textarea, [role='menu'], [role='menuitem']";

const NAV: readonly { route: Route; label: string }[] = [
  { route: "workspace", label: "Workspace" },
  { route: "swarm", label: "Agents" },
  { route: "skills", label: "Skills" },
];

function onBarPress(e: MouseEvent<HTMLElement>, host: Pick<HostCommands, "window">) {
  if (e.button !== 0 || !isDesktop()) return;
  if ((e.target as Element).closest(BAR_CONTROLS)) return;
  // The first press of a double-click already started a native drag, which ends at once on release.
  if (e.detail >= 2) toggleMaximize(host);
  else startWindowDrag(host);
}

function Brand({ minimal }: { minimal: boolean }) {
  const { go } = useShell();
  return (
    <button className="brand" aria-label="Vexlor home" onClick={() => !minimal && go("workspace")}>
      <span className="brand-logo" aria-hidden>
        <i />
        <i />
        <i />
        <i />
      </span>
      <span className="brand-word">vexlor</span>
    </button>
  );
}

function ProjectStatus() {
  const [working, needing, errors] = useSelector(
    (s) => [
      s.agents.filter((a) => a.status === "working").length,
      agentsNeedingYou(s.agents).length,
      s.agents.filter((a) => a.status === "error").length,
    ],
    sameItems,
  );
  return (
    <span className="project-status mono" title="Real agent sessions">
      <span className="status-dot" aria-hidden />
      {needing > 0 && (
        <span className="status-needing" title="Agents waiting for your answer (Alt+N goes to the next)">
          {needing} need you
        </span>
      )}
      {working} working
      {errors > 0 && <span className="status-errors">{errors} error</span>}
    </span>
  );
}

function ProviderStrip() {
  const providers = useSelector((s) => s.providers);
  const { go } = useShell();
  return (
    <button
      className="provider-strip"
      title="AI provider connections"
      aria-label="AI provider connections"
      onClick={() => go("settings")}
    >
      {providers
        .filter((p) => p.available)
        .map((p) => (
          <span
            key={p.id}
            className={p.connected ? "provider is-connected" : "provider"}
            title={`${p.name}: ${p.connected ? "connected" : "not connected"}`}
          >
            <ProviderMark provider={p.id} />
            <span className="provider-name">{p.name.split(" ")[0].toLowerCase()}</span>
          </span>
        ))}
    </button>
  );
}

/** Which agent's worktree the Studio plugin sees; only for a project Rojo can serve. */
function StudioStatus() {
  const usable = useStudio((v) => v.setup?.rojo != null && v.setup.projectFile !== null);
  const held = useStudio((v) => v.studio);
  const name = useSelector((s) => {
    const agent = held && s.agents.find((a) => a.id === held.agentId);
    return agent ? displayName(agent) : "";
  });
  if (!usable) return null;
  const live = held?.phase === "serving" && name !== "";
  const text = live ? `Studio: ${name}` : held?.phase === "failed" ? "Studio: sync failed" : "Studio: no agent";
  const title = live
    ? `Roblox Studio sees ${name}'s worktree on port ${held.port}`
    : held?.phase === "failed"
      ? held.note
      : "No agent is synced to Studio; use an agent's Sync to Studio";
  return (
    <span className={live ? "studio-status mono is-live" : "studio-status mono"} title={title}>
      {text}
    </span>
  );
}

/** The window's title bar and the application's top bar in one. */
export function TopBar({ route, minimal }: { route: Route; minimal: boolean }) {
  const host = useHost();
  const { go } = useShell();
  const agentCount = useSelector((s) => s.agents.length);
  const desktop = isDesktop();
  return (
    <header className="topbar" onMouseDown={(e) => onBarPress(e, host)}>
      <Brand minimal={minimal} />
      {minimal ? (
        <span className="beta mono">beta</span>
      ) : (
        <>
          <span className="topbar-sep" aria-hidden>
            /
          </span>
          <ProjectMenu />
          <nav className="nav" aria-label="Pages">
            {NAV.map(({ route: to, label }) => (
              <a key={to} href={`#/${to}`} className="nav-link" aria-current={route === to ? "page" : undefined}>
                {label}
                {to === "swarm" && <span className="nav-count mono">{agentCount}</span>}
              </a>
            ))}
          </nav>
          <span className="topbar-fill" />
          <StudioStatus />
          <ProjectStatus />
          <ProviderStrip />
          {route === "workspace" && <LayoutMenu />}
          <IconButton label="Settings" icon={Settings} active={route === "settings"} onClick={() => go("settings")} />
        </>
      )}
      {minimal && <span className="topbar-fill" />}
      {desktop && <WindowControls />}
    </header>
  );
}
