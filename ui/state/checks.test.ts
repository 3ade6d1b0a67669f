import { beforeEach, describe, expect, it } from "vitest";
import type { HostLink } from "../host/commands";
import { FAILURE_LINES, ProjectChecks, failureMessage, firstLines } from "./checks";

/** Terminal sessions whose end the test decides; a killed one ends after a turn. */
class FakeSessions {
  spawned: { id: string; program: string; cwd: string; args: string[] }[] = [];
  killed: string[] = [];
  private output = new Map<string, string>();
  private codes = new Map<string, number | null>();
  private exits = new Set<(id: string, code: number | null) => void>();
  running = 0;
  most = 0;

  spawn = async (id: string, program: string, cwd: string, _c?: number, _r?: number, args: string[] = []) => {
    this.spawned.push({ id, program, cwd, args });
    this.running += 1;
    this.most = Math.max(this.most, this.running);
  };
  kill = (id: string) => {
    this.killed.push(id);
    void Promise.resolve().then(() => this.finish(id, null));
  };
  onExit = (listener: (id: string, code: number | null) => void) => {
    this.exits.add(listener);
    return () => void this.exits.delete(listener);
  };
  buffer = (id: string) => this.output.get(id) ?? "";
  forget = (id: string) => void this.output.delete(id);
  hasEnded = (id: string) => this.codes.has(id);
  exitCode = (id: string) => this.codes.get(id);

  finish(id: string, code: number | null, output = "") {
    if (this.codes.has(id)) return;
    this.output.set(id, output);
    this.codes.set(id, code);
    this.running -= 1;
    for (const listener of [...this.exits]) listener(id, code);
  }
  /** Ends the newest session once it has started. */
  async finishLatest(code: number | null, output = "") {
    await flush();
    this.finish(this.spawned.at(-1)!.id, code, output);
    await flush();
  }
}

async function flush() {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

let sessions: FakeSessions;
let checkLines: unknown;
let listed: string[];
let runner: ProjectChecks;
let logged: string[];

const link: HostLink = {
  invoke: (cmd, args = {}) => {
    if (cmd !== "checks_list") return Promise.reject(`no ${cmd}`);
    listed.push(args.root as string);
    return typeof checkLines === "string" ? Promise.reject(checkLines) : Promise.resolve(checkLines);
  },
  listen: () => () => undefined,
};

beforeEach(() => {
  sessions = new FakeSessions();
  listed = [];
  checkLines = [
    { text: "selene src", program: "selene", args: ["src"] },
    { text: "stylua --check src", program: "stylua", args: ["--check", "src"] },
  ];
  logged = [];
  runner = new ProjectChecks(link, sessions, (action) => {
    if (action.type === "agentLog") logged.push(...action.logs.map((l) => `${action.id} ${l.kind}: ${l.text}`));
  });
});

describe("a run", () => {
  it("runs each check in turn in the agent's folder and keeps the first lines of each failure", async () => {
    const run = runner.run("a", "/wt/a");
    await sessions.finishLatest(0, "0 errors\r\n");
    expect(runner.get().a.phase).toBe("running");
    await sessions.finishLatest(1, "\x1b[31mDiff in src/init.luau:\x1b[0m\r\n-local x=1\r\n+local x = 1\r\n");
    await run;
    expect(listed).toEqual(["/wt/a"]);
    expect(sessions.spawned.map((s) => [s.program, s.cwd, s.args])).toEqual([
      ["selene", "/wt/a", ["src"]],
      ["stylua", "/wt/a", ["--check", "src"]],
    ]);
    expect(runner.get().a).toEqual({
      phase: "failed",
      count: 2,
      failures: "$ stylua --check src\nDiff in src/init.luau:\n-local x=1\n+local x = 1",
    });
    expect(sessions.most).toBe(1);
    expect(logged).toEqual([
      "a warn: Checks failed: 1 of 2",
      "a warn: $ stylua --check src",
      "a warn: Diff in src/init.luau:",
      "a warn: -local x=1",
      "a warn: +local x = 1",
    ]);
  });

  it.each([
    ["all pass", [0, 0], "passed", ""],
    ["a check that fails silently", [0, 2], "failed", "$ stylua --check src\nended with code 2"],
  ])("%s", async (_, codes, phase, failures) => {
    const run = runner.run("a", "/wt/a");
    for (const code of codes) await sessions.finishLatest(code);
    await run;
    expect(runner.get().a).toMatchObject({ phase, failures });
  });

  it("reports lines it cannot run and a broken .vexlor.json without starting anything", async () => {
    checkLines = [{ text: "stylua 'src", problem: "unclosed ' in the check: stylua 'src" }];
    await runner.run("a", "/wt/a");
    expect(runner.get().a.failures).toBe("$ stylua 'src\nunclosed ' in the check: stylua 'src");
    checkLines = ".vexlor.json is not a JSON object";
    await runner.run("a", "/wt/a");
    expect(runner.get().a).toMatchObject({
      phase: "failed",
      failures: ".vexlor.json: .vexlor.json is not a JSON object",
    });
    expect(sessions.spawned).toEqual([]);
  });

  it("leaves no result for a folder without checks", async () => {
    checkLines = [];
    await runner.run("a", "/wt/a");
    expect(runner.get().a).toBeUndefined();
  });
});

describe("overlap and ending", () => {
  it("never runs two at once for an agent: a turn ending mid-run is checked once more afterwards", async () => {
    const first = runner.run("a", "/wt/a");
    await flush();
    void runner.run("a", "/wt/a");
    void runner.run("a", "/wt/a");
    for (let i = 0; i < 4; i++) await sessions.finishLatest(0);
    await first;
    expect(sessions.spawned).toHaveLength(4);
    expect(sessions.most).toBe(1);
    expect(runner.get().a.phase).toBe("passed");
  });

  it("ends with the agent: the running check is killed and the rest never start", async () => {
    const run = runner.run("a", "/wt/a");
    await flush();
    void runner.run("a", "/wt/a");
    runner.end("a");
    await flush();
    await run;
    expect(sessions.killed).toEqual([sessions.spawned[0].id]);
    expect(sessions.spawned).toHaveLength(1);
    expect(runner.get().a).toBeUndefined();
  });
});

describe("failure text", () => {
  it.each([
    ["\n\n  \nfirst\nsecond\n\n", "first\nsecond"],
    [Array.from({ length: FAILURE_LINES + 3 }, (_, i) => `line ${i}`).join("\n"), null],
    ["\x1b[1mbold\x1b[0m\r\n", "bold"],
  ])("%j", (output, expected) => {
    const text = firstLines(output);
    if (expected !== null) expect(text).toBe(expected);
    else expect(text.split("\n")).toHaveLength(FAILURE_LINES + 1);
  });

  it("pastes the failures whole and then sends them", () => {
    expect(failureMessage("$ x\nbad")).toBe(
      "\x1b[200~The project's checks failed after your last turn. Please fix these:\n\n$ x\nbad\x1b[201~\r",
    );
  });
});
