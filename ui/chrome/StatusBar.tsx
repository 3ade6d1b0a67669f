import { formatAppInfo, type AppInfo } from "../state/appInfo";

export function StatusBar({ info }: { info: AppInfo | null }) {
  return (
    <footer className="statusbar">
      <span>Vexlor beta. Agents run the AI tools installed on this PC with your own accounts.</span>
      <span className="statusbar-version">{formatAppInfo(info)}</span>
    </footer>
  );
}
