// Each pinned agent CLI worked through the page as a user works it, against the scripted model
// server: the host in serve mode, Debian's Chromium on the page. At its prompt the row is not
// working; while the turn streams it is; at its permission question it needs you, the top bar
// counts it and one notification fires; after the answer the turn ends idle with the model's last
// words as its summary; the Agents page shows the server's token figures; and after the host is
// stopped and started again, Resume carries on the same conversation.
// Install the CLIs first: scripts/install-agent-clis.sh.
//   node --test --test-timeout=600000 tests/real-clis/page.test.mjs

import { describe, test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startModelServer } from "../model-server/server.mjs";
import { HOMES, defaultBin, privateParent, writeJson } from "../model-server/homes.mjs";
import {
  startHost,
  launchBrowser,
  startAgent,
  openPage,
  openWithNotifications,
  shownNotifications,
} from "../e2e/harness.mjs";
import { firstRow, screen, sleep, squeeze, typeLine, until, watchRow, tearDown } from "./page-driving.mjs";

const bin = process.env.VEXLOR_AGENT_CLIS_BIN ?? defaultBin;
const USAGE = { input: 1200, cached: 300, output: 45 };
const FINAL = "Ran it: the echo printed probe-42.";

// How each CLI is set up to ask before it runs a command, the key that answers "yes" to its
// question, and the outside hosts its interactive mode reaches for in the background (refused by
// the proxy, and harmless: an update or plugin catalogue check). Any other host fails the test.
const CLIS = [
  {
    cli: "claude",
    name: "Claude Code",
    approve: "Enter",
    // Its default is to let a classifier answer permission questions.
    setup: (home) =>
      writeJson(path.join(home.dirs.home, ".claude/settings.json"), { permissions: { defaultMode: "default" } }),
    background: ["downloads.claude.ai:443", "github.com:443"],
  },
  {
    cli: "codex",
    name: "Codex",
    approve: "y",
    home: { approvalPolicy: "on-request", sandboxMode: "workspace-write" },
    background: ["raw.githubusercontent.com:443"],
  },
  { cli: "gemini", name: "Gemini CLI", approve: "Enter" },
  { cli: "qwen", name: "Qwen Code", approve: "Enter" },
  { cli: "opencode", name: "OpenCode", approve: "Enter" },
];

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe("real agent CLIs through the page", { concurrency: 1 }, () => {
  for (const c of CLIS) {
    const installed = fs.existsSync(path.join(bin, c.cli));
    const skip = installed ? false : `${c.cli} is not installed in ${bin}; run scripts/install-agent-clis.sh`;

    test(`${c.name}: status, summary, tokens and resume`, { skip }, async () => {
      const server = await startModelServer({ usage: USAGE });
      const home = HOMES[c.cli]({ server, bin, parent: privateParent(), ...c.home });
      c.setup?.(home);
      let host;
      let page;
      let watch;
      const explain = () =>
        [
          `statuses: ${JSON.stringify(watch?.seen ?? [])}`,
          `requests: ${server.requests.map((r) => `${r.path} ${r.kind} step=${r.step}${r.about ? ` (${r.about})` : ""}`).join("; ")}`,
          `server errors: ${server.errors.join("\n")}`,
          `host stderr: ${host?.stderr().slice(-1500)}`,
          `what the CLI told its terminal: ${terminalSignals(home)}`,
        ].join("\n");
      try {
        server.setScript([
          // A command that writes, so that every CLI asks first (Claude Code runs a lone echo unasked).
          {
            say: "Let me check.",
            tool: "shell",
            command: "mkdir -p out && echo probe-$((6*7)) | tee out/probe.txt",
            escalated: true,
          },
          { say: FINAL },
        ]);
        host = await startHost({ home: home.dirs.home, env: home.env });
        page = await openWithNotifications(browser, host, home.dirs.project);
        await startAgent(page, home.dirs.project, { provider: c.name });
        watch = watchRow(page);

        // At its prompt: idle, and it stays so.
        await until(() => watch.now()[0] === "idle", "the prompt to read idle", 60_000, explain);
        const atPrompt = watch.mark();
        await sleep(3000);
        assert.deepEqual(squeeze(["idle", ...watch.since(atPrompt)]), ["idle"], explain());
        assert.doesNotMatch(watch.now()[1], /shift|to cycle|for shortcuts|^https?:\S+$/, explain());

        // The turn: working, then the question, which needs the user.
        await firstRow(page).locator(".arow-hit").dblclick();
        const typed = watch.mark();
        await typeLine(page, "Please run the echo.");
        // Looking elsewhere, where an alert is due: none is raised for the terminal in front.
        await page
          .getByRole("region", { name: "Terminals" })
          .getByRole("tab", { name: /all output/ })
          .click();
        await until(
          () => watch.now()[0] === "needs you",
          "the permission question",
          90_000,
          async () => `${explain()}\nscreen:\n${await screen(page)}`,
        );
        const toQuestion = squeeze(watch.since(typed));
        assert.deepEqual(toQuestion.slice(toQuestion.indexOf("working")), ["working", "needs you"], explain());
        await until(
          async () => /1 need you/.test(await page.locator(".project-status").innerText()),
          "the top bar to count it",
          5000,
          explain,
        );
        const notes = await shownNotifications(page);
        assert.equal(notes.length, 1, `${JSON.stringify(notes)}\n${explain()}`);
        assert.match(notes[0].title, /needs you/);

        // Answered: it works on and ends idle on the model's last words.
        const answered = watch.mark();
        await firstRow(page).locator(".arow-hit").dblclick();
        const terminal = page.getByRole("region", { name: "Terminals" }).locator(".term-host .xterm").first();
        // A key pressed at once after the click did not reach Codex's question, and on a busy machine
        // half a second was not always enough: while the question stands, the answer is given again.
        for (let tries = 0; tries < 4 && watch.now()[0] === "needs you"; tries += 1) {
          await terminal.click();
          await sleep(500);
          await page.keyboard.press(c.approve);
          await sleep(3000);
        }
        await until(
          () => watch.now()[0] === "idle" && watch.now()[1] === FINAL,
          "the end of the turn with its summary",
          90_000,
          async () => `${explain()}\nscreen:\n${await screen(page)}`,
        );
        const afterAnswer = watch.since(answered);
        const stillAsking = afterAnswer.findIndex((s) => s !== "needs you");
        assert.ok(!afterAnswer.slice(stillAsking).includes("needs you"), `asked again after the answer\n${explain()}`);
        const agentCalls = server.agentRequests().length;
        assert.equal(agentCalls, 2, explain());

        // The Agents page: the figures the server reported, each answer's once.
        await page.getByRole("navigation").getByRole("link", { name: "Agents" }).click();
        const cell = page.locator("table tbody tr").first().locator("td.num").first();
        const expected = `${(USAGE.input * 2).toLocaleString("en-US")} in · ${USAGE.cached * 2} cached · ${USAGE.output * 2} out`;
        await until(
          async () => (await cell.getAttribute("title")) === expected,
          `the tokens "${expected}"`,
          20_000,
          () => explain(),
        ).catch(async (e) => assert.fail(`${e.message}\nthe cell says ${await cell.getAttribute("title")}`));
        assert.deepEqual(page.errors, [], explain());
        await watch.stop();
        await page.context().close();

        // Stopped and started again: Resume carries on the same conversation.
        await host.stop();
        host = await startHost({ home: home.dirs.home, env: home.env });
        page = await openPage(browser, host, undefined, { hostState: "keep" });
        const row = firstRow(page);
        await row.getByText("stopped with the last run").waitFor();
        await row.hover();
        await row.getByRole("button", { name: /^Resume / }).click();
        watch = watchRow(page);
        // The row read idle before the program started again: its prompt is the idle after a start.
        await until(() => watch.seen.some(([s]) => s === "working"), "the resumed program to start", 30_000, explain);
        await until(() => watch.now()[0] === "idle", "the resumed prompt", 60_000, explain);
        // As a person would, after a look at it: Qwen Code drops what is typed while it still loads.
        await sleep(3000);
        const before = server.requests.length;
        server.setScript([{ say: "It printed probe-42 before." }]);
        await row.locator(".arow-hit").dblclick();
        await typeLine(page, "What did it print?");
        await until(
          () => watch.now()[0] === "idle" && watch.now()[1] === "It printed probe-42 before.",
          "the resumed turn's end",
          90_000,
          async () => `${explain()}\nscreen:\n${await screen(page)}`,
        );
        const resumed = server.agentRequests().filter((r) => server.requests.indexOf(r) >= before);
        const body = JSON.stringify(resumed[0]?.body ?? {});
        assert.match(body, /What did it print\?/, `the prompt did not arrive as typed\n${explain()}`);
        assert.match(body, /probe-42/, `the resumed request lacks the earlier turn\n${explain()}`);
        assert.deepEqual(page.errors, [], explain());

        const reached = server.proxied.map((p) => p.target).filter((t) => !(c.background ?? []).includes(t));
        assert.deepEqual(reached, [], `${c.cli} reached past the model server`);
      } finally {
        await tearDown({ watch, page, host, server, home });
      }
    });
  }
});

// The state and notification sequences (OSC 7501, 9, 777) in the agent's kept output, in order:
// what the host judged its status from.
function terminalSignals(home) {
  const folder = path.join(home.dirs.home, ".local/state/vexlor/scrollback");
  const found = [];
  try {
    for (const name of fs.readdirSync(folder)) {
      const text = fs.readFileSync(path.join(folder, name), "latin1");
      // eslint-disable-next-line no-control-regex -- the escape and bell bytes are what is looked for
      for (const m of text.matchAll(/\x1b\]((?:7501|9|777);[^\x07\x1b]{0,120})/g)) found.push(m[1]);
    }
  } catch (error) {
    return `unreadable: ${error.message}`;
  }
  return JSON.stringify(found);
}
