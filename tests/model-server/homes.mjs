// Test homes for the real agent CLIs: a private HOME, XDG folders, TMPDIR and project folder under
// one root, configuration that points each CLI at the scripted model server and skips its first-run
// screens, and an environment with update checks and telemetry off and every outside host sent to
// the refusing proxy.

import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const here = path.dirname(new URL(import.meta.url).pathname);
export const repoRoot = path.resolve(here, "../..");
export const defaultBin = path.join(repoRoot, ".tools/agent-clis/node_modules/.bin");

// What keeps each CLI from updating itself or saying so, from its catalog entry.
const quietUpdates = Object.fromEntries(
  JSON.parse(fs.readFileSync(path.join(repoRoot, "contract/agent-clis.json"), "utf8")).clis.map((cli) => [
    cli.id,
    { env: {}, toml: [], settings: {}, ...cli.quiet_updates },
  ]),
);

// A parent for homes that is not under /tmp: Gemini CLI ignores a settings layer (the host's hooks)
// below a folder anyone may write to, and a host's runtime folder sits inside its test home.
export function privateParent() {
  const parent = path.join(repoRoot, ".tools/homes");
  fs.mkdirSync(parent, { recursive: true, mode: 0o700 });
  return parent;
}

export const API_KEY = "sk-test-0123456789abcdefghijklmnopqrstuvwxyz";
export const MODEL = "scripted-model";

// Variables the CLIs read that must not leak in from the developer's shell or CI.
const DROPPED =
  /^(CI|GITHUB_.*|ANTHROPIC_.*|CLAUDE.*|OPENAI_.*|CODEX_.*|GEMINI_.*|GOOGLE_.*|QWEN_.*|OPENCODE.*|.*_PROXY|.*_proxy|DASHSCOPE_.*|NODE_OPTIONS|TMUX|TERM_PROGRAM)$/;

export function writeJson(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(value, null, 2));
}

// The common part: folders, PATH and the network settings every CLI gets.
// Not under os.tmpdir() itself: Codex will not keep CODEX_HOME inside TMPDIR, so TMPDIR is a
// folder of the root and the homes sit beside it.
export function makeBase({ server, bin = defaultBin, parent = os.tmpdir(), name = "cli" } = {}) {
  const root = fs.mkdtempSync(path.join(parent, `vexlor-${name}-`));
  const dirs = {
    root,
    home: path.join(root, "home"),
    project: path.join(root, "project"),
    tmp: path.join(root, "tmp"),
    config: path.join(root, "home/.config"),
    data: path.join(root, "home/.local/share"),
    state: path.join(root, "home/.local/state"),
    cache: path.join(root, "home/.cache"),
  };
  for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true });
  const env = {};
  for (const [key, value] of Object.entries(process.env)) if (!DROPPED.test(key)) env[key] = value;
  Object.assign(env, {
    HOME: dirs.home,
    USERPROFILE: dirs.home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_STATE_HOME: dirs.state,
    XDG_CACHE_HOME: dirs.cache,
    TMPDIR: dirs.tmp,
    PATH: [bin, path.dirname(process.execPath), "/usr/local/bin", "/usr/bin", "/bin"].join(path.delimiter),
    HTTP_PROXY: server.proxyUrl,
    HTTPS_PROXY: server.proxyUrl,
    http_proxy: server.proxyUrl,
    https_proxy: server.proxyUrl,
    NO_PROXY: "127.0.0.1,localhost",
    no_proxy: "127.0.0.1,localhost",
    DO_NOT_TRACK: "1",
    NO_UPDATE_NOTIFIER: "1",
    NPM_CONFIG_UPDATE_NOTIFIER: "false",
    NO_COLOR: "1",
    TERM: "xterm-256color",
    LANG: "C.UTF-8",
  });
  return { dirs, env };
}

export function claudeHome(opts) {
  const base = makeBase({ ...opts, name: "claude" });
  const { dirs, env } = base;
  Object.assign(env, {
    ANTHROPIC_BASE_URL: opts.server.url,
    ANTHROPIC_API_KEY: API_KEY,
    ANTHROPIC_MODEL: MODEL,
    ANTHROPIC_SMALL_FAST_MODEL: MODEL,
    ANTHROPIC_DEFAULT_HAIKU_MODEL: MODEL,
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1",
    ...quietUpdates.claude.env,
    DISABLE_TELEMETRY: "1",
    DISABLE_ERROR_REPORTING: "1",
    // Root may only skip permissions inside a sandbox, which a test home is.
    IS_SANDBOX: "1",
  });
  writeJson(path.join(dirs.home, ".claude.json"), {
    hasCompletedOnboarding: true,
    customApiKeyResponses: { approved: [API_KEY.slice(-20)], rejected: [] },
    projects: { [dirs.project]: { hasTrustDialogAccepted: true, hasCompletedProjectOnboarding: true } },
  });
  return { ...base, cli: "claude" };
}

const CODEX_FEATURES_OFF = [
  "plugins",
  "remote_plugin",
  "plugin_sharing",
  "apps",
  "api_key_model_discovery",
  "daemon_auto_start",
  "daemon_updates",
  "in_app_updates",
  "skill_mcp_dependency_install",
];

export function codexHome(opts) {
  const base = makeBase({ ...opts, name: "codex" });
  const { dirs, env } = base;
  const codexDir = path.join(dirs.home, ".codex");
  fs.mkdirSync(codexDir, { recursive: true });
  Object.assign(env, { CODEX_HOME: codexDir, SCRIPTED_API_KEY: API_KEY });
  const toml = (s) => JSON.stringify(s);
  fs.writeFileSync(
    path.join(codexDir, "config.toml"),
    [
      // `model: null` leaves Codex on its own default model.
      ...(opts.model === null ? [] : [`model = ${toml(opts.model ?? MODEL)}`]),
      `model_provider = "scripted"`,
      `approval_policy = ${toml(opts.approvalPolicy ?? "never")}`,
      `sandbox_mode = ${toml(opts.sandboxMode ?? "danger-full-access")}`,
      ...quietUpdates.codex.toml,
      ``,
      `[model_providers.scripted]`,
      `name = "Scripted"`,
      `base_url = ${toml(`${opts.server.url}/v1`)}`,
      `wire_api = "responses"`,
      `env_key = "SCRIPTED_API_KEY"`,
      `request_max_retries = 0`,
      `stream_max_retries = 0`,
      ``,
      `[analytics]`,
      `enabled = false`,
      ``,
      // Plugin marketplaces, apps and model discovery reach GitHub and ChatGPT at start.
      `[features]`,
      ...CODEX_FEATURES_OFF.map((f) => `${f} = false`),
      ``,
      `[projects.${toml(dirs.project)}]`,
      `trust_level = "trusted"`,
      ``,
    ].join("\n"),
  );
  return { ...base, cli: "codex", codexDir };
}

export function geminiHome(opts) {
  const base = makeBase({ ...opts, name: "gemini" });
  const { dirs, env } = base;
  Object.assign(env, { GEMINI_API_KEY: API_KEY, GOOGLE_GEMINI_BASE_URL: opts.server.url, GEMINI_MODEL: MODEL });
  writeJson(path.join(dirs.home, ".gemini/settings.json"), {
    security: { auth: { selectedType: "gemini-api-key" }, folderTrust: { enabled: false } },
    ...quietUpdates.gemini.settings,
    privacy: { usageStatisticsEnabled: false },
    telemetry: { enabled: false },
    model: { name: MODEL },
  });
  return { ...base, cli: "gemini" };
}

export function qwenHome(opts) {
  const base = makeBase({ ...opts, name: "qwen" });
  const { dirs } = base;
  writeJson(path.join(dirs.home, ".qwen/settings.json"), {
    security: { auth: { selectedType: "openai", apiKey: API_KEY, baseUrl: `${opts.server.url}/v1` } },
    model: { name: MODEL },
    ...quietUpdates.qwen.settings,
    ui: { enableFollowupSuggestions: false },
    // Memory extraction runs a second, tool-using request after each turn.
    memory: { enableManagedAutoMemory: false, enableManagedAutoDream: false, enableAutoSkill: false },
    // One-shot runs otherwise use a plain child process, which now and then reported a command's
    // output as empty (exit 0, no process group); the terminal path, as in interactive use, did not.
    tools: { approvalMode: "auto-edit", shell: { enableInteractiveShell: true } },
    privacy: { usageStatisticsEnabled: false },
    telemetry: { enabled: false },
  });
  return { ...base, cli: "qwen" };
}

export function opencodeHome(opts) {
  const base = makeBase({ ...opts, name: "opencode" });
  const { dirs, env } = base;
  Object.assign(env, {
    OPENCODE_DISABLE_MODELS_FETCH: "1",
    ...quietUpdates.opencode.env,
    OPENCODE_DISABLE_LSP_DOWNLOAD: "1",
    OPENCODE_DISABLE_CLAUDE_CODE: "1",
    // Without it OpenCode installs its default plugin package from npm at every start.
    OPENCODE_PURE: "1",
    OPENCODE_DISABLE_DEFAULT_PLUGINS: "1",
  });
  // At every start OpenCode installs @opencode-ai/plugin from npm into its config folder unless
  // that folder has a node_modules and a lock that already names the package. No plugin is loaded
  // (OPENCODE_PURE), so claiming it is enough.
  fs.mkdirSync(path.join(dirs.config, "opencode/node_modules"), { recursive: true });
  writeJson(path.join(dirs.config, "opencode/package-lock.json"), {
    lockfileVersion: 3,
    packages: { "": { dependencies: { "@opencode-ai/plugin": "*" } } },
  });
  writeJson(path.join(dirs.config, "opencode/opencode.json"), {
    $schema: "https://opencode.ai/config.json",
    autoupdate: false,
    share: "disabled",
    model: `scripted/${MODEL}`,
    small_model: `scripted/${MODEL}`,
    permission: { bash: "ask" },
    provider: {
      scripted: {
        npm: "@ai-sdk/openai-compatible",
        name: "Scripted",
        options: { baseURL: `${opts.server.url}/v1`, apiKey: API_KEY },
        models: { [MODEL]: { name: "Scripted model", tool_call: true, limit: { context: 200000, output: 8192 } } },
      },
    },
  });
  return { ...base, cli: "opencode" };
}

export const HOMES = {
  claude: claudeHome,
  codex: codexHome,
  gemini: geminiHome,
  qwen: qwenHome,
  opencode: opencodeHome,
};

export function removeHome(home) {
  fs.rmSync(home.dirs.root, { recursive: true, force: true });
}
