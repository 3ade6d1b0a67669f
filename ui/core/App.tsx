import { StatusBar } from "./StatusBar";
import { useAppInfo } from "./appInfo";

export function App() {
  const info = useAppInfo();
  return (
    <div className="frame">
      <main className="main" />
      <StatusBar info={info} />
    </div>
  );
}
