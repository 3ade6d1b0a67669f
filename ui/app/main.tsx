import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@fontsource-variable/geist";
import "@fontsource-variable/geist-mono";
// The sheets every view leans on, in cascade order; each pane brings its own after these.
import "../kit/theme.css";
import "../kit/controls.css";
import "../chrome/chrome.css";
import "../features/projects/projects.css";
import "../chrome/folderPicker.css";
import "../features/skills/skills.css";
import "../layout/layout.css";
import { App } from "./App";
import { composePage } from "./composition";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App page={composePage()} />
  </StrictMode>,
);
