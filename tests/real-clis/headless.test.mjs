// Each pinned agent CLI, run in its non-interactive mode against the scripted model server: the
// scripted answer must reach its output, its tools must run and their results go back to the model,
// and it must reach no host but the server. Install the CLIs first: scripts/install-agent-clis.sh.
//   node --test tests/real-clis/headless.test.mjs

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { randomBytes } from "node:crypto";
import { startModelServer } from "../model-server/server.mjs";
import { HOMES, defaultBin, removeHome } from "../model-server/homes.mjs";

const bin = process.env.VEXLOR_AGENT_CLIS_BIN ?? defaultBin;
const RUN_TIMEOUT_MS = 150_000;

function jsonLines(text) {
  return text
    .split("\n")
    .filter((line) => line.trim().startsWith("{"))
    .map((line) => JSON.parse(line));
}

// How each CLI is run headless, and where its answer, session id, usage and transcript are found.
// Usage comes back as { input, cached, output } with `input` not counting the cached part.
const CLIS = [
  {
    name: "claude",
    args: (prompt) => ["-p", prompt, "--output-format", "json", "--dangerously-skip-permissions"],
    resumeArgs: (prompt, id) => [
      "-p",
      prompt,
      "--resume",
      id,
      "--output-format",
      "json",
      "--dangerously-skip-permissions",
    ],
    parse(stdout) {
      const out = JSON.parse(stdout);
      const u = out.usage;
      return {
        text: out.result,
        sessionId: out.session_id,
        usage: { input: u.input_tokens, cached: u.cache_read_input_tokens, output: u.output_tokens },
      };
    },
    // ~/.claude/projects/<project path, every character but letters and digits a dash>/<id>.jsonl
    transcript: (home, id) =>
      path.join(home.dirs.home, ".claude/projects", home.dirs.project.replace(/[^A-Za-z0-9]/g, "-"), `${id}.jsonl`),
  },
  {
    name: "codex",
    // Its own default model, which offers the shell and patch tools only inside the code-mode
    // `exec` tool, as users meet it.
    home: { model: null },
    args: (prompt) => ["exec", "--json", "--skip-git-repo-check", "--dangerously-bypass-approvals-and-sandbox", prompt],
    resumeArgs: (prompt, id) => [
      "exec",
      "--json",
      "--skip-git-repo-check",
      "--dangerously-bypass-approvals-and-sandbox",
      "resume",
      id,
      prompt,
    ],
    parse(stdout) {
      const events = jsonLines(stdout);
      const messages = events.filter((e) => e.type === "item.completed" && e.item?.type === "agent_message");
      const u = events.findLast((e) => e.type === "turn.completed")?.usage ?? {};
      return {
        text: messages.map((e) => e.item.text).join("\n"),
        sessionId: events.find((e) => e.type === "thread.started")?.thread_id,
        usage: {
          input: u.input_tokens - u.cached_input_tokens,
          cached: u.cached_input_tokens,
          output: u.output_tokens,
        },
      };
    },
    // $CODEX_HOME/sessions/YYYY/MM/DD/rollout-<time>-<id>.jsonl
    transcript: (home, id) => findFile(path.join(home.codexDir, "sessions"), (name) => name.endsWith(`-${id}.jsonl`)),
  },
  {
    name: "gemini",
    args: (prompt) => ["-p", prompt, "-o", "json", "--yolo"],
    resumeArgs: (prompt, id) => ["-p", prompt, "--resume", id, "-o", "json", "--yolo"],
    parse(stdout) {
      const out = JSON.parse(stdout.slice(stdout.indexOf("{")));
      const t = Object.values(out.stats?.models ?? {})[0]?.tokens ?? {};
      return {
        text: out.response,
        sessionId: out.session_id,
        usage: { input: t.prompt - t.cached, cached: t.cached, output: t.candidates },
      };
    },
    // ~/.gemini/tmp/<project folder name>/chats/session-<time>-<first 8 of id>.jsonl
    transcript: (home, id) =>
      findFile(path.join(home.dirs.home, ".gemini/tmp"), (name) => name.endsWith(`-${id.slice(0, 8)}.jsonl`)),
  },
  {
    name: "qwen",
    // -p is deprecated in favour of the positional prompt, which runs one-shot.
    args: (prompt) => [prompt, "-o", "json", "--yolo"],
    resumeArgs: (prompt, id) => [prompt, "--resume", id, "-o", "json", "--yolo"],
    parse(stdout) {
      const events = JSON.parse(stdout.slice(stdout.indexOf("[")));
      const result = events.findLast((e) => e.type === "result");
      const u = result?.usage ?? {};
      const cached = u.cache_read_input_tokens ?? 0;
      return {
        text: result?.result,
        sessionId: result?.session_id,
        usage: { input: u.input_tokens - cached, cached, output: u.output_tokens },
      };
    },
    // ~/.qwen/projects/<project path, every character but letters and digits a dash>/chats/<id>.jsonl
    transcript: (home, id) =>
      path.join(
        home.dirs.home,
        ".qwen/projects",
        home.dirs.project.replace(/[^A-Za-z0-9]/g, "-"),
        "chats",
        `${id}.jsonl`,
      ),
  },
  {
    name: "opencode",
    args: (prompt) => ["run", "--format", "json", "--auto", prompt],
    resumeArgs: (prompt, id) => ["run", "--session", id, "--format", "json", "--auto", prompt],
    parse(stdout) {
      const events = jsonLines(stdout);
      const finish = events.findLast((e) => e.type === "step_finish")?.part?.tokens ?? {};
      return {
        text: events
          .filter((e) => e.type === "text")
          .map((e) => e.part.text)
          .join("\n"),
        sessionId: events.find((e) => e.sessionID)?.sessionID,
        usage: { input: finish.input, cached: finish.cache?.read, output: finish.output },
      };
    },
    // Sessions live in one SQLite database, not a file each.
    transcript: (home) => path.join(home.dirs.data, "opencode/opencode.db"),
  },
];

function findFile(dir, match) {
  if (!fs.existsSync(dir)) return null;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (entry.isFile() && match(entry.name)) return path.join(entry.parentPath ?? entry.path, entry.name);
  }
  return null;
}

// Runs the CLI to its end. Its own process group is killed on time-out so nothing it started is
// left behind.
function run(cli, home, args) {
  return new Promise((resolve) => {
    const child = spawn(path.join(bin, cli.name), args, {
      cwd: home.dirs.project,
      env: home.env,
      stdio: ["ignore", "pipe", "pipe"],
      detached: true,
    });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (d) => (stdout += d));
    child.stderr.on("data", (d) => (stderr += d));
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // already gone
      }
    }, RUN_TIMEOUT_MS);
    child.on("close", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, timedOut, stdout, stderr });
    });
  });
}

function explain(result, server) {
  const requests = server.requests.map((r) => `${r.method} ${r.path} ${r.kind}`).join("\n  ");
  return [
    `exit ${result.code} signal ${result.signal}${result.timedOut ? " (timed out)" : ""}`,
    `stdout: ${result.stdout.slice(-2000)}`,
    `stderr: ${result.stderr.slice(-2000)}`,
    `requests:\n  ${requests}`,
    `server errors: ${server.errors.join("\n")}`,
  ].join("\n");
}

// One turn: a fresh server and home, the CLI run to its end, the common checks. `script` may be a
// function of the home, for steps that name files in it; `check` runs before the home is removed.
// With `then`, a second run follows in the same home: it gets the first run's session id and gives
// { script, prompt, args, check } for another turn.
async function turn(cli, { script, prompt, usage, check, then }) {
  const server = await startModelServer({ usage });
  const home = HOMES[cli.name]({ ...cli.home, server });
  try {
    await check(await oneRun(cli, server, home, { script, prompt, args: cli.args(prompt) }));
    if (then) {
      const first = server.requests.length;
      const next = then(server.lastSessionId);
      await next.check(await oneRun(cli, server, home, next, first));
    }
  } finally {
    await server.close();
    if (!process.env.VEXLOR_KEEP_HOMES) removeHome(home);
  }
}

async function oneRun(cli, server, home, { script, prompt, args }, seen = 0) {
  const steps = typeof script === "function" ? script(home) : script;
  server.setScript(steps);
  const result = await run(cli, home, args);
  const why = explain(result, server);
  assert.equal(result.code, 0, why);
  assert.deepEqual(server.errors, [], why);
  assert.deepEqual(
    server.proxied.map((p) => p.target),
    [],
    `${cli.name} reached past the model server\n${why}`,
  );
  assert.equal(server.stepsUsed, steps.length, `not every step was asked for\n${why}`);
  const agent = server.agentRequests().filter((r) => server.requests.indexOf(r) >= seen);
  assert.ok(JSON.stringify(agent[0]?.body).includes(prompt), `the first agent request lacks the prompt\n${why}`);
  let parsed;
  try {
    parsed = cli.parse(result.stdout);
  } catch (err) {
    assert.fail(`${cli.name}'s output did not parse: ${err.message}\n${why}`);
  }
  server.lastSessionId = parsed.sessionId;
  return { parsed, agent, home, why };
}

describe("real agent CLIs, headless", { concurrency: true }, () => {
  for (const cli of CLIS) {
    const installed = fs.existsSync(path.join(bin, cli.name));
    const skip = installed ? false : `${cli.name} is not installed in ${bin}; run scripts/install-agent-clis.sh`;

    // The CLIs run side by side, each one's turns in a row, so two cores are not swamped.
    describe(cli.name, { skip, concurrency: 1 }, () => {
      test("the scripted answer reaches its output, with the usage, in a session it keeps", async () => {
        const word = `answer-${randomBytes(4).toString("hex")}`;
        const usage = { input: 1200, cached: 300, output: 45 };
        await turn(cli, {
          script: [{ say: `The ${word} is here.` }],
          prompt: "Say the word, please.",
          usage,
          check({ parsed, home, why }) {
            assert.match(parsed.text ?? "", new RegExp(word), why);
            assert.ok(parsed.sessionId, `no session id in the output\n${why}`);
            assert.deepEqual(parsed.usage, usage, why);
            const file = cli.transcript(home, parsed.sessionId);
            assert.ok(file && fs.existsSync(file), `no transcript for ${parsed.sessionId} at ${file}`);
          },
        });
      });

      test("a second run resumes the session by its id, the first turn in its history", async () => {
        const word = `first-${randomBytes(4).toString("hex")}`;
        await turn(cli, {
          script: [{ say: `Remember ${word}.` }],
          prompt: "Give me a word to remember.",
          check: ({ parsed, why }) => assert.ok(parsed.sessionId, why),
          then: (id) => ({
            script: [{ say: "I remember." }],
            prompt: "What was the word?",
            args: cli.resumeArgs("What was the word?", id),
            check({ parsed, agent, why }) {
              assert.ok(
                JSON.stringify(agent[0].body).includes(word),
                `the resumed request lacks the first turn\n${why}`,
              );
              assert.equal(parsed.sessionId, id, why);
              assert.match(parsed.text ?? "", /I remember\./, why);
            },
          }),
        });
      });

      if (cli.name === "codex") {
        test("a command asking to leave the sandbox is refused, there being no one to ask", async () => {
          const server = await startModelServer({
            script: [{ tool: "shell", command: "echo escaped-$((6 * 7))", escalated: true }, { say: "All done." }],
          });
          const home = HOMES.codex({
            server,
            model: null,
            approvalPolicy: "on-request",
            sandboxMode: "workspace-write",
          });
          try {
            const result = await run(cli, home, ["exec", "--json", "--skip-git-repo-check", "Run it."]);
            const why = explain(result, server);
            assert.equal(result.code, 0, why);
            const after = JSON.stringify(server.agentRequests()[1]?.body.input.at(-1));
            assert.match(after, /approval request failed/, why);
            assert.doesNotMatch(after, /escaped-42/, why);
          } finally {
            await server.close();
            if (!process.env.VEXLOR_KEEP_HOMES) removeHome(home);
          }
        });
      }

      const marker = () => `m${randomBytes(4).toString("hex")}`;
      const toolCases = [
        {
          what: "a shell command",
          make: () => {
            const m = marker();
            // The output differs from the command, so only a command that ran can produce it.
            return { steps: [{ tool: "shell", command: `echo ${m}-$((6 * 7))` }], expect: `${m}-42` };
          },
        },
        {
          what: "a file read",
          make: (home) => {
            const m = marker();
            const file = path.join(home.dirs.project, "notes.txt");
            fs.writeFileSync(file, `The secret word is ${m}.\n`);
            return { steps: [{ tool: "read", path: file }], expect: m };
          },
        },
        {
          what: "a file write",
          make: (home) => {
            const m = marker();
            const file = path.join(home.dirs.project, "docs/new.txt");
            fs.mkdirSync(path.dirname(file));
            return {
              steps: [{ tool: "write", path: file, content: `first line\n${m}\n` }],
              expect: m,
              after: () => assert.equal(fs.readFileSync(file, "utf8"), `first line\n${m}\n`),
            };
          },
        },
        {
          what: "a file edit",
          make: (home) => {
            const m = marker();
            const file = path.join(home.dirs.project, "settings.txt");
            fs.writeFileSync(file, "colour = red\n");
            return {
              // Claude Code edits only a file it has read in the session, so every CLI reads first.
              steps: [
                { tool: "read", path: file },
                { tool: "edit", path: file, old: "colour = red", new: `colour = ${m}` },
              ],
              expect: m,
              after: () => assert.equal(fs.readFileSync(file, "utf8"), `colour = ${m}\n`),
            };
          },
        },
      ];
      for (const c of toolCases) {
        test(`runs ${c.what} and sends the result back in its next request`, async () => {
          let made = null;
          await turn(cli, {
            script: (home) => {
              made = c.make(home);
              return [...made.steps, { say: "All done." }];
            },
            prompt: `Please do ${c.what}.`,
            check({ parsed, agent, why }) {
              const calls = made.steps.length;
              assert.equal(agent.length, calls + 1, why);
              assert.ok(!JSON.stringify(agent[0].body).includes(made.expect), "the marker was in the first request");
              assert.ok(
                JSON.stringify(agent[calls].body).includes(made.expect),
                `the result is not in the request after the last call\n${why}`,
              );
              assert.match(parsed.text ?? "", /All done\./, why);
              made.after?.();
            },
          });
        });
      }
    });
  }
});
