// Any CLI as an agent: one the user adds in Settings is found, offered and started with its own
// arguments, then resumed after a host restart with the same session id; and a first instruction
// that starts with '-' reaches every built-in CLI as its prompt, never as an option.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { startHost, launchBrowser, openPage, openSavedProject, tempDir, writeTool } from "./harness.mjs";

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// Writes down each start's arguments, NUL-separated, a start a line, beside itself; answers
// --version only when `version` is given, and otherwise works until it is stopped.
function recorder(name, version) {
  return `#!/bin/sh
${version ? `if [ "$1" = "--version" ]; then echo "${version}"; exit 0; fi` : ""}
printf '%s\\0' "$@" >> "$(dirname "$0")/${name}.starts"
printf '\\n' >> "$(dirname "$0")/${name}.starts"
while true; do echo "${name} tick"; sleep 0.3; done
`;
}

function starts(tools, name) {
  const file = join(tools, `${name}.starts`);
  if (!existsSync(file)) return [];
  return readFileSync(file, "utf8")
    .split("\0\n")
    .slice(0, -1)
    .map((line) => line.split("\0"));
}

async function waitFor(check, what) {
  for (let i = 0; i < 100; i++) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

const pane = (page) => page.getByRole("region", { name: "Agent swarm" });
const row = (page, name) =>
  pane(page)
    .getByRole("listitem")
    .filter({ has: page.getByRole("button", { name: new RegExp(`^${name},`) }) });

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

test("a custom agent added in Settings is found, offered, started with its arguments and resumed with its own", async () => {
  const home = tempDir("vexlor-home-");
  const tools = tempDir("vexlor-tools-");
  const folder = tempDir("vexlor-plain-");
  writeTool(tools, "wrapper-cli", recorder("wrapper-cli"));
  let host = await startHost({ tools, home });
  let page = await openSavedProject(browser, host, folder, { hash: "#/settings" });

  const section = page.getByRole("region", { name: "Custom agents" });
  await section.getByRole("button", { name: "Add custom agent" }).click();
  const form = section.getByRole("form", { name: "New custom agent" });
  await form.getByLabel("Name", { exact: true }).fill("Wrapper");
  await form.getByLabel("Command", { exact: true }).fill("wrapper-cli");
  await form.getByLabel("Arguments", { exact: true }).fill("--model\nfast and careful\n--session-id\n{session}");
  await form.getByLabel("Resume arguments", { exact: true }).fill("--resume={session}");
  await form.getByLabel("First instruction arguments", { exact: true }).fill("--\n{prompt}");
  await form.getByLabel("Colour", { exact: true }).fill("#12ab9f");
  // A misspelt placeholder is refused with the host's own words, and nothing is kept.
  await form.getByLabel("Resume arguments", { exact: true }).fill("--resume={Session}");
  await form.getByRole("button", { name: "Save agent" }).click();
  await form
    .getByRole("alert")
    .getByText(
      'the argument "--resume={Session}" in the resume arguments of "Wrapper" has a misspelt placeholder; write {session} exactly, inside one argument',
    )
    .waitFor();
  await form.getByLabel("Resume arguments", { exact: true }).fill("--resume={session}");
  await form.getByRole("button", { name: "Save agent" }).click();
  const listed = section.getByRole("listitem").filter({ hasText: "Wrapper" });
  await listed.getByText("Found").waitFor();
  await listed.getByText("wrapper-cli --model fast and careful --session-id {session}").waitFor();

  await page.evaluate(() => (location.hash = "#/workspace"));
  await pane(page).getByRole("button", { name: "new agent", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "New agent" });
  const option = dialog.getByRole("radio", { name: /Wrapper/ });
  await option.getByText("installed").waitFor();
  assert.equal(
    await option.locator(".pmark").evaluate((e) => getComputedStyle(e).backgroundColor),
    "rgb(18, 171, 159)",
  );
  await option.click();
  await dialog.getByLabel("Project folder").fill(folder);
  const instruction = '-rf "the shop" --yolo';
  await dialog.getByLabel("Assignment", { exact: true }).fill(instruction);
  await dialog.getByRole("checkbox", { name: "Send the assignment as the first instruction" }).check();
  await dialog.getByRole("button", { name: "Start Wrapper #1" }).click();
  await dialog.waitFor({ state: "hidden" });
  await row(page, "Wrapper #1").getByText("wrapper-cli tick").first().waitFor();
  await waitFor(() => starts(tools, "wrapper-cli").length === 1, "the first start");
  // Only looked for, never asked for a version: that would have been a start too.
  const [first] = starts(tools, "wrapper-cli");
  const session = first[3];
  assert.match(session, uuid);
  assert.deepEqual(first, ["--model", "fast and careful", "--session-id", session, "--", instruction]);
  assert.equal(
    await row(page, "Wrapper #1")
      .locator(".arow-handle")
      .evaluate((e) => getComputedStyle(e).color),
    "rgb(18, 171, 159)",
  );
  await page.context().close();
  await host.stop();

  // A new host: the agent is listed stopped, and Resume runs the resume arguments with its id.
  host = await startHost({ tools, home });
  page = await openPage(browser, host, undefined, { hostState: "keep" });
  const agent = row(page, "Wrapper #1");
  await agent.getByText("stopped with the last run").waitFor();
  // Its colour arrives with detection, which may answer after the row is drawn.
  const handleColor = () => agent.locator(".arow-handle").evaluate((e) => getComputedStyle(e).color);
  for (let i = 0; i < 50 && (await handleColor()) !== "rgb(18, 171, 159)"; i++) await page.waitForTimeout(100);
  assert.equal(await handleColor(), "rgb(18, 171, 159)");
  await agent.hover();
  await agent.getByRole("button", { name: "Resume wrapper#1", exact: true }).click();
  await agent.getByText("wrapper-cli tick").first().waitFor();
  await waitFor(() => starts(tools, "wrapper-cli").length === 2, "the resume");
  assert.deepEqual(starts(tools, "wrapper-cli")[1], [`--resume=${session}`]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
  await host.stop();
  for (const dir of [home, tools, folder]) rmSync(dir, { recursive: true, force: true });
});

test("a first instruction that starts with '-' reaches each built-in CLI as its prompt", async () => {
  const tools = tempDir("vexlor-tools-");
  const folder = tempDir("vexlor-plain-");
  const instruction = '--help me: fix "-x" in the shop\nthen test';
  // What follows the host's own arguments (status hooks, session ids) on each CLI's command line.
  const cases = [
    { name: "Claude Code", command: "claude", tail: ["--", instruction] },
    { name: "Codex", command: "codex", tail: ["--", instruction] },
    { name: "Gemini CLI", command: "gemini", tail: [`-i=${instruction}`] },
    { name: "OpenCode", command: "opencode", tail: [`--prompt=${instruction}`] },
    { name: "GitHub Copilot CLI", command: "copilot", tail: [`--interactive=${instruction}`] },
    { name: "Qwen Code", command: "qwen", tail: [`-i=${instruction}`] },
  ];
  for (const c of cases) writeTool(tools, c.command, recorder(c.command, "1.0.0"));
  const host = await startHost({ tools });
  const page = await openSavedProject(browser, host, folder);
  for (const c of cases) {
    await pane(page).getByRole("button", { name: "new agent", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "New agent" });
    await dialog.getByRole("radio", { name: new RegExp(`^${c.name}`) }).click();
    await dialog.getByLabel("Assignment", { exact: true }).fill(instruction);
    await dialog.getByRole("checkbox", { name: "Send the assignment as the first instruction" }).check();
    await dialog.getByRole("button", { name: `Start ${c.name} #1` }).click();
    await dialog.waitFor({ state: "hidden" });
    await waitFor(() => starts(tools, c.command).length === 1, `${c.command} to start`);
    const args = starts(tools, c.command)[0];
    assert.deepEqual(args.slice(-c.tail.length), c.tail, c.command);
    // The text is in one argument only: no option of the CLI's can come from it.
    assert.equal(args.filter((a) => a.includes("fix")).length, 1, c.command);
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
  await host.stop();
  for (const dir of [tools, folder]) rmSync(dir, { recursive: true, force: true });
});
