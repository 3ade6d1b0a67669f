import { StatusBar } from "./StatusBar";
import { useAppInfo } from "./appInfo";
import { StoreProvider } from "./store";

export function App() {
  const info = useAppInfo();
  return (
    <StoreProvider>
      <div className="frame">
        <main className="main" />
        <StatusBar info={info} />
      </div>
    </StoreProvider>
  );
}
