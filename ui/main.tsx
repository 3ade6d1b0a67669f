import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./assets/style.css";
import { App } from "./core/App";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
