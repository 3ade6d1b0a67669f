// A real agent CLI in a worktree of its own, through the page: the CLI's question about trusting
// the new folder needs the user, the answer lets it go on, what is typed next reaches the model,
// the turn runs in the worktree, and a skill pack added to the project beforehand (untracked, so
// not in git) reaches the agent's first request.
// Install the CLIs first: scripts/install-agent-clis.sh.
//   node --test --test-timeout=600000 tests/real-clis/worktree.test.mjs

import { describe, test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { startModelServer } from "../model-server/server.mjs";
import { HOMES, defaultBin, privateParent } from "../model-server/homes.mjs";
import { startHost, launchBrowser, startAgent, gitIdentity, openWithNotifications } from "../e2e/harness.mjs";
import { firstRow, screen, sleep, typeLine, until, watchRow, tearDown } from "./page-driving.mjs";

const bin = process.env.VEXLOR_AGENT_CLIS_BIN ?? defaultBin;
const PACK = "luau-style";

// Claude Code asks about any folder its settings do not name as trusted (the test home names only
// the project); Gemini CLI asks once its folder trust is on.
// `trust` answers yes: Claude Code's first choice is "No, exit".
const CLIS = [
  { cli: "claude", name: "Claude Code", slug: "claude-code-1", trust: ["ArrowDown", "Enter"], mayNotAsk: true },
  {
    cli: "gemini",
    name: "Gemini CLI",
    slug: "gemini-cli-1",
    trust: ["Enter"],
    setup(home) {
      const file = path.join(home.dirs.home, ".gemini/settings.json");
      const settings = JSON.parse(fs.readFileSync(file, "utf8"));
      settings.security.folderTrust.enabled = true;
      fs.writeFileSync(file, JSON.stringify(settings, null, 2));
    },
  },
];

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

function git(cwd, ...args) {
  execFileSync("git", args, { cwd, env: { ...process.env, ...gitIdentity, GIT_CONFIG_NOSYSTEM: "1" } });
}

describe("a real agent CLI in its own worktree", { concurrency: 1 }, () => {
  for (const c of CLIS) {
    const installed = fs.existsSync(path.join(bin, c.cli));
    const skip = installed ? false : `${c.cli} is not installed in ${bin}; run scripts/install-agent-clis.sh`;

    test(`${c.name}: trusts the new folder on the user's word and has the project's skill pack`, { skip }, async () => {
      const server = await startModelServer();
      const home = HOMES[c.cli]({ server, bin, parent: privateParent() });
      c.setup?.(home);
      const project = home.dirs.project;
      fs.writeFileSync(path.join(project, "main.luau"), "print('hi')\n");
      git(project, "init", "-q", "-b", "main");
      git(project, "add", ".");
      git(project, "commit", "-q", "-m", "first");
      let host;
      let page;
      let watch;
      const explain = async () =>
        [
          `statuses: ${JSON.stringify(watch?.seen ?? [])}`,
          `requests: ${server.requests.map((r) => `${r.path} ${r.kind} step=${r.step}`).join("; ")}`,
          `server errors: ${server.errors.join("\n")}`,
          `screen:\n${page ? await screen(page) : ""}`,
        ].join("\n");
      try {
        server.setScript([{ say: "Noted: the pack is here." }]);
        host = await startHost({ home: home.dirs.home, env: { ...home.env, ...gitIdentity } });
        page = await openWithNotifications(browser, host, project);

        // The pack, added to the project: files the project's git does not track.
        await page.getByRole("navigation").getByRole("link", { name: "Skills" }).click();
        const item = page.locator(`[data-skill="${PACK}"]`);
        await item.getByRole("button", { name: "Add to project" }).click();
        await item.getByRole("button", { name: "Remove" }).waitFor();
        await page.getByRole("navigation").getByRole("link", { name: "Workspace" }).click();

        await startAgent(page, project, { provider: c.name, worktree: true });
        watch = watchRow(page);
        // Claude Code asked in some runs and not in others, the same setup each time.
        const settled = () => watch.now()[0] === "idle" && Date.now() - started > 15_000;
        const started = Date.now();
        await until(
          () => watch.now()[0] === "needs you" || (c.mayNotAsk && settled()),
          "the folder-trust question",
          60_000,
          explain,
        );
        if (watch.now()[0] === "needs you") {
          assert.match(watch.now()[1], /trust/i, await explain());
          await firstRow(page).locator(".arow-hit").dblclick();
          await page.getByRole("region", { name: "Terminals" }).locator(".term-host .xterm").first().click();
          await sleep(500);
          for (const key of c.trust) {
            await page.keyboard.press(key);
            await sleep(300);
          }
          await until(() => watch.now()[0] === "idle", "the prompt after the answer", 60_000, explain);
        } else {
          await firstRow(page).locator(".arow-hit").dblclick();
        }
        await sleep(3000);

        await typeLine(page, "Which packs do you have?");
        await until(
          () => watch.now()[0] === "idle" && watch.now()[1] === "Noted: the pack is here.",
          "the turn's end",
          90_000,
          explain,
        );
        const first = JSON.stringify(server.agentRequests()[0]?.body ?? {});
        assert.match(first, /Which packs do you have\?/, `the typed prompt did not arrive\n${await explain()}`);
        assert.ok(first.includes(PACK), `the first request does not name ${PACK}\n${await explain()}`);
        // Each CLI tells its model the folder it works in.
        assert.ok(first.includes(c.slug), `the turn is not in the worktree ${c.slug}\n${await explain()}`);
        assert.deepEqual(page.errors, []);
      } finally {
        await tearDown({ watch, page, host, server, home });
      }
    });
  }
});
