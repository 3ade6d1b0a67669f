import { useEffect } from "react";
import { StatusBar } from "./StatusBar";
import { useAppInfo } from "./appInfo";
import { StoreProvider, useSelector } from "./store";
import { WorkspaceView } from "./layout/WorkspaceView";
import type { Route } from "./shell/context";
import { FolderPickerHost } from "./shell/FolderPicker";
import { ProjectChooser } from "./shell/ProjectChooser";
import { ShellProvider } from "./shell/ShellProvider";
import { SkillsPage } from "./shell/SkillsPage";
import { TopBar } from "./shell/TopBar";
import { useRoute } from "./shell/useRoute";
import { startUpdateScheduler } from "./update/updater";
import { UpdateBar } from "./update/UpdateBar";
import { AgentsPage } from "../workspace/AgentsPage";
import { SettingsPage } from "../workspace/SettingsPage";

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
