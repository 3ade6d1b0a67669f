// Workspace start dependencies for view tests: no sessions to end or follow, and an agent tool
// detection that never answers, so nothing changes the store behind the test's back.
import type { StartDeps } from "../state/workspaceStore";

export const quietStart: StartDeps = {
  sessions: {
    killAll() {},
    onActivity: () => () => {},
    onExit: () => () => {},
    extractLastLine: () => "",
    wasStopped: () => false,
  },
  detectClis: () => new Promise(() => {}),
};
