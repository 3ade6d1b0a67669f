import { useEffect } from "react";
import { StatusBar } from "../chrome/StatusBar";
import { useAppInfo } from "../state/appInfo";
import { StoreProvider, useSelector } from "../state/store";
import { WorkspaceView } from "./WorkspaceView";
import type { Route } from "../state/shell";
import { FolderPickerHost } from "../chrome/FolderPicker";
import { ProjectChooser } from "../features/projects/ProjectChooser";
import { ShellProvider } from "../chrome/ShellProvider";
import { SkillsPage } from "../features/skills/SkillsPage";
import { TopBar } from "../chrome/TopBar";
import { useRoute } from "./useRoute";
import { startUpdateScheduler } from "../state/updater";
import { UpdateBar } from "../features/update/UpdateBar";
import { AgentsPage } from "../features/agents/AgentsPage";
import { SettingsPage } from "../features/settings/SettingsPage";

function Page({ route }: { route: Route }) {
  switch (route) {
    case "swarm":
      return <AgentsPage />;
    case "skills":
      return <SkillsPage />;
    case "settings":
      return <SettingsPage />;
    default:
      return <WorkspaceView />;
  }
}

function Frame() {
  const info = useAppInfo();
  const route = useRoute();
  const chosen = useSelector((s) => s.projectDir !== "");
  useEffect(() => startUpdateScheduler(), []);

  const view = chosen ? route : "onboarding";
  return (
    <div className={`frame view-${view}`} data-view={view}>
      <TopBar route={route} minimal={!chosen} />
      <main className="main">{chosen ? <Page route={route} /> : <ProjectChooser />}</main>
      <UpdateBar />
      <StatusBar info={info} />
      <FolderPickerHost />
    </div>
  );
}

export function App() {
  return (
    <StoreProvider>
      <ShellProvider>
        <Frame />
      </ShellProvider>
    </StoreProvider>
  );
}
