import { lazy, Suspense, useEffect } from "react";
import { StatusBar } from "../chrome/StatusBar";
import { useAppInfo } from "../state/appInfo";
import { useSelector, useWorkspaceStore } from "../state/store";
import { startPageAlerts } from "../state/alerting";
import { terminalFont } from "../state/terminalFont";
import { WorkspaceView } from "./WorkspaceView";
import type { Route } from "../state/shell";
import { FolderPickerHost } from "../chrome/FolderPicker";
import { ProjectChooser } from "../features/projects/ProjectChooser";
import { ShellProvider } from "../chrome/ShellProvider";
import { TopBar } from "../chrome/TopBar";
import { useRoute } from "./useRoute";
import { startUpdateScheduler } from "../state/updater";
import { useHost } from "../state/hostContext";
import { PageProvider, type Page as PageObjects } from "./composition";
import { UpdateBar } from "../features/update/UpdateBar";
import { StudioFollower } from "./StudioFollower";
import { LeftoversDialog } from "../chrome/LeftoversDialog";

// Pages away from the workspace load when first opened, so the page starts on less script.
const SkillsPage = lazy(() => import("../features/skills/SkillsPage").then((m) => ({ default: m.SkillsPage })));
const AgentsPage = lazy(() => import("../features/agents/AgentsPage").then((m) => ({ default: m.AgentsPage })));
const SettingsPage = lazy(() => import("../features/settings/SettingsPage").then((m) => ({ default: m.SettingsPage })));
const CleanupPage = lazy(() => import("../features/review/CleanupPage").then((m) => ({ default: m.CleanupPage })));

function Page({ route }: { route: Route }) {
  switch (route) {
    case "swarm":
      return <AgentsPage />;
    case "skills":
      return <SkillsPage />;
    case "settings":
      return <SettingsPage />;
    case "cleanup":
      return <CleanupPage />;
    default:
      return <WorkspaceView />;
  }
}

function Frame() {
  const info = useAppInfo();
  const route = useRoute();
  const chosen = useSelector((s) => s.projectDir !== "");
  useEffect(() => startUpdateScheduler(), []);
  useEffect(() => void terminalFont.load(), []);
  const store = useWorkspaceStore();
  const host = useHost();
  useEffect(() => startPageAlerts(store, host), [store, host]);

  const view = chosen ? route : "onboarding";
  return (
    <div className={`frame view-${view}`} data-view={view}>
      <TopBar route={route} minimal={!chosen} />
      <main className="main">
        <Suspense fallback={null}>{chosen ? <Page route={route} /> : <ProjectChooser />}</Suspense>
      </main>
      <UpdateBar />
      <StatusBar info={info} />
      <FolderPickerHost />
      <StudioFollower />
      <LeftoversDialog />
    </div>
  );
}

export function App({ page }: { page: PageObjects }) {
  return (
    <PageProvider page={page}>
      <ShellProvider notices={page.host.hostNotices}>
        <Frame />
      </ShellProvider>
    </PageProvider>
  );
}
