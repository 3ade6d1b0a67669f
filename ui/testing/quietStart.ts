// Workspace start dependencies for view tests: no sessions to attach or follow, and an agent tool
// detection that never answers, so nothing changes the store behind the test's back.
import type { StartDeps } from "../state/workspaceStore";

export const quietStart: StartDeps = {
  sessions: {
    attach: () => new Promise(() => {}),
    onActivity: () => () => {},
    onExit: () => () => {},
    onStatus: () => () => {},
    extractLastLine: () => "",
    wasStopped: () => false,
    wasLost: () => false,
  },
  detectClis: () => new Promise(() => {}),
};
