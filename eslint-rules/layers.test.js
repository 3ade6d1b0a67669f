import { RuleTester } from "eslint";
import tseslint from "typescript-eslint";
import { describe, it } from "vitest";
import { layers } from "./layers.js";

RuleTester.describe = describe;
RuleTester.it = it;

const options = [
  {
    root: "/r/ui",
    order: [["app"], ["features"], ["chrome", "layout"], ["kit"], ["state"], ["host"]],
    testSupport: ["testing"],
  },
];
const tester = new RuleTester({ languageOptions: { parser: tseslint.parser } });
const at = (file, code) => ({ filename: `/r/ui/${file}`, code, options });
const refused = (file, code, messageId) => ({ ...at(file, code), errors: [{ messageId }] });

tester.run("layers", layers, {
  valid: [
    at("app/App.tsx", 'import { x } from "../features/agents/AgentsPane";'),
    at("features/agents/A.tsx", 'import { x } from "./B"; import "../../kit/theme.css";'),
    at("features/agents/A.tsx", 'import type { Y } from "../../host/commands";'),
    at("chrome/TopBar.tsx", 'import { x } from "../kit"; export { y } from "../state/model";'),
    at("state/store.test.tsx", 'import { testHost } from "../testing/testHost";'),
    at("testing/harness.tsx", 'import { x } from "../state/store";'),
    at("host/bridge.ts", 'import { x } from "react"; import { y } from "./commands";'),
  ],
  invalid: [
    refused("state/store.tsx", 'import { x } from "../features/agents/session";', "up"),
    refused("host/commands.ts", 'import type { X } from "../state/model";', "up"),
    refused("chrome/TopBar.tsx", 'import { x } from "../layout/PaneGrid";', "up"),
    refused("features/terminal/T.tsx", 'import { x } from "../agents/AgentRow";', "up"),
    refused("kit/Button.tsx", 'export * from "../chrome/toasts";', "up"),
    refused("state/x.ts", 'const m = await import("../app/App");', "up"),
    refused("state/x.test.ts", 'vi.mock("../kit/format");', "up"),
    refused("features/agents/A.test.tsx", 'type F = typeof import("../explorer/files");', "up"),
    refused("state/store.tsx", 'import { testHost } from "../testing/testHost";', "testOnly"),
    refused("misc/x.ts", 'import { x } from "../state/model";', "unknown"),
  ],
});
