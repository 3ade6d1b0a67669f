// A scripted model server for driving the real agent CLIs offline. It speaks the four wire formats
// the CLIs use (Anthropic Messages, OpenAI Responses, OpenAI Chat Completions, Gemini), answers
// each agent request with the test's next step, logs every request, and runs a proxy that refuses
// every outside host so a CLI reaching for the network shows up in the test.
//
//   const server = await startModelServer({ script: [{ tool: "shell", command: "echo hi" }, { say: "done" }] });
//   ... run a CLI against server.url ...
//   server.agentRequests()  // what the CLI sent, in order
//   await server.close();
//
// Steps:
//   { say: "text" }                                  answer with text and end the turn
//   { tool: "shell", command, escalated? }          run a shell command through the CLI's own tool
//   { tool: "read", path }                           read a file
//   { tool: "write", path, content }                 create or overwrite a file
//   { tool: "edit", path, old, new }                 replace text in a file
//   { call: "tool_name", args: {...} }               any tool the request offers, arguments as given
//   { call: "tool_name", input: "..." }              a free-form (custom) tool, as Codex offers them
// `isSideRequest(request)` in the options may overrule the rule that tells side requests apart.
// Any step may also carry `say` (text before a call), `waitMs` (a pause after the first streamed
// event, so a test can act while the answer is in flight) and `usage` (overrides the server's).
//
// Usage figures are { input, cached, output }: `input` excludes the cached part. Each API gets them
// in its own shape (Anthropic counts cached tokens apart; OpenAI and Gemini count them inside the
// prompt total).

import http from "node:http";
import { randomUUID } from "node:crypto";

const SECRET_HEADERS = new Set([
  "authorization",
  "x-api-key",
  "x-goog-api-key",
  "api-key",
  "cookie",
  "proxy-authorization",
]);

const DEFAULT_USAGE = { input: 100, cached: 0, output: 20 };

// Shell, read, write and edit as each CLI names them and the arguments it expects. The first tool
// the request offers wins; Codex's own tools are handled apart (see codexCall).
const TOOL_SHAPES = {
  shell: [
    ["Bash", (s) => ({ command: s.command, description: "Run a command" })],
    ["run_shell_command", (s) => ({ command: s.command, description: "Run a command" })],
    ["bash", (s) => ({ command: s.command, description: "Run a command" })],
    ["shell", (s) => ({ command: ["bash", "-lc", s.command] })],
  ],
  read: [
    ["Read", (s) => ({ file_path: s.path })],
    ["read_file", (s) => ({ file_path: s.path, absolute_path: s.path })],
    ["read", (s) => ({ filePath: s.path })],
  ],
  write: [
    ["Write", (s) => ({ file_path: s.path, content: s.content })],
    ["write_file", (s) => ({ file_path: s.path, content: s.content })],
    ["write", (s) => ({ filePath: s.path, content: s.content })],
  ],
  edit: [
    ["Edit", (s) => ({ file_path: s.path, old_string: s.old, new_string: s.new })],
    // Gemini CLI requires an instruction alongside the strings.
    [
      "replace",
      (s) => ({ file_path: s.path, old_string: s.old, new_string: s.new, instruction: "Make the edit asked for" }),
    ],
    ["edit", (s) => ({ file_path: s.path, old_string: s.old, new_string: s.new })],
  ],
};

// OpenCode's tools take camelCase arguments where Qwen Code's `edit` takes snake_case; the schema
// in the request says which.
function fitArgs(args, schema) {
  const props = schema?.properties;
  if (!props) return args;
  const out = {};
  for (const [key, value] of Object.entries(args)) {
    const camel = key.replace(/_(\w)/g, (_, c) => c.toUpperCase());
    if (key in props) out[key] = value;
    else if (camel in props) out[camel] = value;
  }
  // A key the schema knows under neither name is dropped, unless nothing fitted at all.
  return Object.keys(out).length ? out : args;
}

export function redactHeaders(headers) {
  const out = {};
  for (const [key, value] of Object.entries(headers)) {
    out[key] = SECRET_HEADERS.has(key.toLowerCase()) ? "<redacted>" : value;
  }
  return out;
}

function redactQuery(searchParams) {
  const out = {};
  for (const [key, value] of searchParams) out[key] = key === "key" ? "<redacted>" : value;
  return out;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function readBody(req, limit = 64 * 1024 * 1024) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > limit) {
        reject(new Error("request body too large"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

function sendJson(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, { "content-type": "application/json", "content-length": Buffer.byteLength(body) });
  res.end(body);
}

// An SSE stream that stops quietly when the client has gone, so a test that kills a CLI mid-answer
// does not crash the server.
function sseStream(res) {
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache", connection: "keep-alive" });
  return {
    event(name, data) {
      if (res.writableEnded || res.destroyed) return;
      res.write(`${name ? `event: ${name}\n` : ""}data: ${typeof data === "string" ? data : JSON.stringify(data)}\n\n`);
    },
    end() {
      if (!res.writableEnded) res.end();
    },
    get closed() {
      return res.destroyed || res.writableEnded;
    },
  };
}

function chunkText(text) {
  const parts = text.match(/.{1,12}(\s|$)|\S+?(\s|$)/gs);
  return parts && parts.join("") === text ? parts : [text];
}

// --- What a request offers ------------------------------------------------------------------------

function anthropicTools(body) {
  return (body.tools ?? []).filter((t) => t.name).map((t) => ({ name: t.name, schema: t.input_schema }));
}

function openaiTools(body) {
  // Chat Completions nests the function; Responses puts it flat and also has custom tools.
  return (body.tools ?? []).map((t) => {
    if (t.function) return { name: t.function.name, schema: t.function.parameters };
    return { name: t.name, schema: t.parameters, type: t.type };
  });
}

// Codex sends some models their tools inside the input, as an `additional_tools` item, grouped in
// namespaces; the calls name the inner tool alone.
function responsesTools(body) {
  const out = [];
  const walk = (list) => {
    for (const t of list ?? []) {
      if (t.type === "namespace") walk(t.tools);
      else if (t.name) out.push({ name: t.name, schema: t.parameters, type: t.type });
    }
  };
  walk(body.tools);
  for (const item of Array.isArray(body.input) ? body.input : []) {
    if (item?.type === "additional_tools") walk(item.tools);
  }
  return out;
}

function geminiTools(body) {
  const out = [];
  for (const group of body.tools ?? []) {
    for (const fn of group.functionDeclarations ?? []) {
      out.push({ name: fn.name, schema: fn.parametersJsonSchema ?? fn.parameters });
    }
  }
  return out;
}

function systemText(value) {
  if (!value) return "";
  if (typeof value === "string") return value;
  if (Array.isArray(value)) return value.map((v) => (typeof v === "string" ? v : (v.text ?? ""))).join("\n");
  if (value.parts) return value.parts.map((p) => p.text ?? "").join("\n");
  return "";
}

// Side requests (titles, summaries, routers, quota and next-speaker checks) offer no tools or ask a
// known housekeeping question; they get a minimal answer and leave the script where it is.
const SIDE_PROMPTS = [
  /generate a (short )?title/i,
  /title generator/i,
  /summariz/i,
  /next[_ ]speaker/i,
  /\bquota\b/i,
  /\brouter\b|model_choice|complexity/i,
  /\bclassif/i,
  /prompt suggestion|suggest(ed)? (the )?next/i,
];

// Background helpers that come with a whole tool set of their own; named by their system prompt.
const SIDE_AGENTS = [/managed memory extraction subagent/i];

export function isSideRequest({ tools, system, lastUserText = "", maxTokens }) {
  if (!tools.length) return true;
  if (maxTokens !== undefined && maxTokens <= 32) return true;
  if (SIDE_AGENTS.some((re) => re.test(system))) return true;
  // Agent prompts mention titles and summaries too; only a request that also offers next to no
  // tools is taken for a housekeeping one.
  const text = `${system}\n${lastUserText}`.slice(0, 20000);
  return SIDE_PROMPTS.some((re) => re.test(text)) && tools.length <= 2;
}

// --- Turning a step into one answer ---------------------------------------------------------------

// The answer to one request: text, then at most one call { id, name, args | input, custom }.
function planAnswer(step, tools) {
  if (!step) return { text: "No more scripted steps.", call: null, unscripted: true };
  const text = step.say ?? "";
  if (step.call) {
    const offered = tools.find((t) => t.name === step.call);
    if (!offered) throw new ScriptError(`step calls ${step.call}, which the request does not offer`, tools);
    const custom = offered.type === "custom";
    return { text, call: { id: callId(), name: step.call, args: step.args ?? {}, input: step.input, custom } };
  }
  if (step.tool) {
    const codex = codexCall(step, tools);
    if (codex) return { text, call: codex };
    for (const [name, build] of TOOL_SHAPES[step.tool] ?? []) {
      const offered = tools.find((t) => t.name === name);
      if (offered) return { text, call: { id: callId(), name, args: fitArgs(build(step), offered.schema) } };
    }
    throw new ScriptError(`no offered tool fits a ${step.tool} step`, tools);
  }
  return { text, call: null };
}

class ScriptError extends Error {
  constructor(message, tools) {
    super(`${message}; offered: ${tools.map((t) => t.name).join(", ") || "none"}`);
  }
}

const callId = () => `call_${randomUUID().replace(/-/g, "").slice(0, 24)}`;

// Codex offers its shell and patch tools either directly (exec_command, apply_patch) or only inside
// a code-mode `exec` tool that runs JavaScript calling them as `tools.<name>(args)`.
function codexCall(step, tools) {
  const names = new Set(tools.map((t) => t.name));
  if (!names.has("exec_command") && !names.has("exec")) return null;
  let name;
  let args;
  if (step.tool === "shell" || step.tool === "read") {
    const cmd = step.tool === "read" ? `cat ${shellQuote(step.path)}` : step.command;
    name = "exec_command";
    args = { cmd };
    if (step.escalated) {
      args.sandbox_permissions = "require_escalated";
      args.justification = "The script asks for it";
    }
  } else if (step.tool === "write" || step.tool === "edit") {
    name = "apply_patch";
    args = { input: codexPatch(step) };
  } else {
    return null;
  }
  const direct = tools.find((t) => t.name === name);
  if (direct) {
    const custom = direct.type === "custom";
    return { id: callId(), name, args, input: custom ? args.input : undefined, custom };
  }
  const exec = tools.find((t) => t.name === "exec");
  if (!exec) return null;
  const js =
    name === "apply_patch"
      ? `const r = await tools.apply_patch(${JSON.stringify(args.input)});\ntext(JSON.stringify(r));`
      : `const r = await tools.${name}(${JSON.stringify(args)});\ntext(typeof r === "string" ? r : JSON.stringify(r));`;
  return { id: callId(), name: "exec", input: js, args: { code: js }, custom: exec.type === "custom" };
}

function codexPatch(step) {
  if (step.tool === "write") {
    const lines = step.content.replace(/\n$/, "").split("\n");
    return ["*** Begin Patch", `*** Add File: ${step.path}`, ...lines.map((l) => `+${l}`), "*** End Patch", ""].join(
      "\n",
    );
  }
  const minus = step.old.split("\n").map((l) => `-${l}`);
  const plus = step.new.split("\n").map((l) => `+${l}`);
  return ["*** Begin Patch", `*** Update File: ${step.path}`, "@@", ...minus, ...plus, "*** End Patch", ""].join("\n");
}

function shellQuote(s) {
  return `'${String(s).replace(/'/g, `'\\''`)}'`;
}

// --- The server -------------------------------------------------------------------------------------

export async function startModelServer(options = {}) {
  const state = {
    script: [...(options.script ?? [])],
    next: 0,
    usage: { ...DEFAULT_USAGE, ...options.usage },
    requests: [],
    proxied: [],
    errors: [],
  };
  const modelName = options.model ?? "scripted-model";

  const server = http.createServer((req, res) => {
    handle(req, res).catch((err) => {
      state.errors.push(String(err.stack ?? err));
      if (!res.headersSent) sendJson(res, 500, { error: { message: String(err.message ?? err) } });
      else res.end();
    });
  });

  async function handle(req, res) {
    const url = new URL(req.url, "http://127.0.0.1");
    const raw = await readBody(req);
    let body = null;
    if (raw.length) {
      try {
        body = JSON.parse(raw.toString("utf8"));
      } catch {
        body = raw.toString("utf8");
      }
    }
    const entry = {
      at: Date.now(),
      method: req.method,
      path: url.pathname,
      query: redactQuery(url.searchParams),
      headers: redactHeaders(req.headers),
      body,
      api: null,
      kind: "other",
      step: null,
    };
    state.requests.push(entry);
    const p = url.pathname;
    const gemini = p.match(/\/models\/([^/:]+):(generateContent|streamGenerateContent|countTokens)$/);

    if (req.method === "GET" && p.endsWith("/models")) {
      entry.api = "models";
      return sendJson(res, 200, modelList(modelName));
    }
    if (req.method !== "POST" || !body || typeof body !== "object") {
      entry.api = "unknown";
      return sendJson(res, 404, { error: { message: `no route for ${req.method} ${p}` } });
    }
    if (p.endsWith("/messages/count_tokens")) {
      entry.api = "anthropic";
      return sendJson(res, 200, { input_tokens: state.usage.input + state.usage.cached });
    }
    if (p.endsWith("/messages")) return anthropic(req, res, body, entry);
    if (p.endsWith("/responses")) return responses(res, body, entry);
    if (p.endsWith("/chat/completions")) return chat(res, body, entry);
    if (gemini) return geminiRoute(res, body, entry, gemini[1], gemini[2], url.searchParams.get("alt") === "sse");
    entry.api = "unknown";
    return sendJson(res, 404, { error: { message: `no route for POST ${p}` } });
  }

  // Takes the next step for an agent request; a side request takes none.
  function take(entry, { tools, system, lastUserText, maxTokens }) {
    const request = { tools, system, lastUserText, maxTokens, entry };
    // A test may settle what the default rule gets wrong: true side, false agent, undefined no say.
    const side = options.isSideRequest?.(request) ?? isSideRequest(request);
    entry.kind = side ? "side" : "agent";
    // What a side request was for, to tell them apart in a failing test's log.
    if (side) entry.about = `${system ?? ""} ${lastUserText ?? ""}`.replace(/\s+/g, " ").trim().slice(0, 160);
    if (entry.kind === "side") return { side: true };
    const index = state.next;
    const step = state.script[index];
    if (step) state.next += 1;
    entry.step = step ? index : null;
    const plan = planAnswer(step, tools);
    if (plan.unscripted) entry.kind = "unscripted";
    const usage = { ...state.usage, ...step?.usage };
    return { plan, waitMs: step?.waitMs ?? 0, usage };
  }

  // --- Anthropic Messages ---
  async function anthropic(req, res, body, entry) {
    entry.api = "anthropic";
    const tools = anthropicTools(body);
    const lastUser = [...(body.messages ?? [])].reverse().find((m) => m.role === "user");
    const lastUserText = contentText(lastUser?.content);
    const turn = take(entry, { tools, system: systemText(body.system), lastUserText, maxTokens: body.max_tokens });
    const plan = turn.side ? sideAnswer("anthropic", body) : turn.plan;
    const usage = turn.usage ?? state.usage;
    const id = `msg_${randomUUID().replace(/-/g, "")}`;
    const model = body.model ?? modelName;
    const content = [];
    if (plan.text) content.push({ type: "text", text: plan.text });
    if (plan.call)
      content.push({
        type: "tool_use",
        id: plan.call.id.replace(/^call_/, "toolu_"),
        name: plan.call.name,
        input: plan.call.args,
      });
    const stopReason = plan.call ? "tool_use" : "end_turn";
    const usageShape = {
      input_tokens: usage.input,
      cache_creation_input_tokens: 0,
      cache_read_input_tokens: usage.cached,
      output_tokens: usage.output,
    };
    if (!body.stream) {
      await sleep(turn.waitMs ?? 0);
      return sendJson(res, 200, {
        id,
        type: "message",
        role: "assistant",
        model,
        content,
        stop_reason: stopReason,
        stop_sequence: null,
        usage: usageShape,
      });
    }
    const s = sseStream(res);
    s.event("message_start", {
      type: "message_start",
      message: {
        id,
        type: "message",
        role: "assistant",
        model,
        content: [],
        stop_reason: null,
        stop_sequence: null,
        usage: { ...usageShape, output_tokens: 1 },
      },
    });
    await sleep(turn.waitMs ?? 0);
    let index = 0;
    for (const block of content) {
      if (s.closed) return;
      if (block.type === "text") {
        s.event("content_block_start", {
          type: "content_block_start",
          index,
          content_block: { type: "text", text: "" },
        });
        for (const piece of chunkText(block.text)) {
          s.event("content_block_delta", {
            type: "content_block_delta",
            index,
            delta: { type: "text_delta", text: piece },
          });
        }
      } else {
        s.event("content_block_start", {
          type: "content_block_start",
          index,
          content_block: { type: "tool_use", id: block.id, name: block.name, input: {} },
        });
        s.event("content_block_delta", {
          type: "content_block_delta",
          index,
          delta: { type: "input_json_delta", partial_json: JSON.stringify(block.input) },
        });
      }
      s.event("content_block_stop", { type: "content_block_stop", index });
      index += 1;
    }
    s.event("message_delta", {
      type: "message_delta",
      delta: { stop_reason: stopReason, stop_sequence: null },
      usage: { output_tokens: usage.output },
    });
    s.event("message_stop", { type: "message_stop" });
    s.end();
  }

  // --- OpenAI Responses (Codex) ---
  async function responses(res, body, entry) {
    entry.api = "responses";
    const tools = responsesTools(body);
    const input = Array.isArray(body.input) ? body.input : [];
    const lastUser = [...input].reverse().find((m) => m.role === "user");
    const turn = take(entry, {
      tools,
      system: systemText(body.instructions),
      lastUserText: contentText(lastUser?.content),
      maxTokens: body.max_output_tokens,
    });
    const plan = turn.side ? sideAnswer("responses", body) : turn.plan;
    const usage = turn.usage ?? state.usage;
    const id = `resp_${randomUUID().replace(/-/g, "")}`;
    const model = body.model ?? modelName;
    const output = [];
    if (plan.text) {
      output.push({
        type: "message",
        id: `msg_${randomUUID().replace(/-/g, "")}`,
        role: "assistant",
        status: "completed",
        content: [{ type: "output_text", text: plan.text, annotations: [] }],
      });
    }
    if (plan.call) {
      const c = plan.call;
      output.push(
        c.custom
          ? {
              type: "custom_tool_call",
              id: `ctc_${c.id}`,
              call_id: c.id,
              name: c.name,
              input: c.input ?? "",
              status: "completed",
            }
          : {
              type: "function_call",
              id: `fc_${c.id}`,
              call_id: c.id,
              name: c.name,
              arguments: JSON.stringify(c.args),
              status: "completed",
            },
      );
    }
    const usageShape = {
      input_tokens: usage.input + usage.cached,
      input_tokens_details: { cached_tokens: usage.cached },
      output_tokens: usage.output,
      output_tokens_details: { reasoning_tokens: 0 },
      total_tokens: usage.input + usage.cached + usage.output,
    };
    const base = { id, object: "response", created_at: Math.floor(Date.now() / 1000), model };
    if (body.stream === false) {
      await sleep(turn.waitMs ?? 0);
      return sendJson(res, 200, { ...base, status: "completed", output, usage: usageShape });
    }
    const s = sseStream(res);
    let seq = 0;
    const ev = (type, data) => s.event(type, { type, sequence_number: seq++, ...data });
    ev("response.created", { response: { ...base, status: "in_progress", output: [] } });
    ev("response.in_progress", { response: { ...base, status: "in_progress", output: [] } });
    await sleep(turn.waitMs ?? 0);
    output.forEach((item, outputIndex) => {
      if (item.type === "message") {
        ev("response.output_item.added", {
          output_index: outputIndex,
          item: { ...item, status: "in_progress", content: [] },
        });
        const part = { type: "output_text", text: "", annotations: [] };
        ev("response.content_part.added", { output_index: outputIndex, item_id: item.id, content_index: 0, part });
        for (const piece of chunkText(plan.text)) {
          ev("response.output_text.delta", {
            output_index: outputIndex,
            item_id: item.id,
            content_index: 0,
            delta: piece,
          });
        }
        ev("response.output_text.done", {
          output_index: outputIndex,
          item_id: item.id,
          content_index: 0,
          text: plan.text,
        });
        ev("response.content_part.done", {
          output_index: outputIndex,
          item_id: item.id,
          content_index: 0,
          part: item.content[0],
        });
      } else {
        ev("response.output_item.added", { output_index: outputIndex, item });
      }
      ev("response.output_item.done", { output_index: outputIndex, item });
    });
    ev("response.completed", { response: { ...base, status: "completed", output, usage: usageShape } });
    s.end();
  }

  // --- OpenAI Chat Completions (Qwen Code, OpenCode) ---
  async function chat(res, body, entry) {
    entry.api = "chat";
    const tools = openaiTools(body);
    const messages = body.messages ?? [];
    const lastUser = [...messages].reverse().find((m) => m.role === "user");
    const system = messages
      .filter((m) => m.role === "system")
      .map((m) => contentText(m.content))
      .join("\n");
    const turn = take(entry, {
      tools,
      system,
      lastUserText: contentText(lastUser?.content),
      maxTokens: body.max_tokens ?? body.max_completion_tokens,
    });
    const plan = turn.side ? sideAnswer("chat", body) : turn.plan;
    const usage = turn.usage ?? state.usage;
    const id = `chatcmpl-${randomUUID().replace(/-/g, "")}`;
    const model = body.model ?? modelName;
    const created = Math.floor(Date.now() / 1000);
    const usageShape = {
      prompt_tokens: usage.input + usage.cached,
      completion_tokens: usage.output,
      total_tokens: usage.input + usage.cached + usage.output,
      prompt_tokens_details: { cached_tokens: usage.cached },
    };
    const finish = plan.call ? "tool_calls" : "stop";
    const toolCall = plan.call && {
      id: plan.call.id,
      type: "function",
      function: { name: plan.call.name, arguments: JSON.stringify(plan.call.args) },
    };
    if (!body.stream) {
      await sleep(turn.waitMs ?? 0);
      return sendJson(res, 200, {
        id,
        object: "chat.completion",
        created,
        model,
        choices: [
          {
            index: 0,
            message: { role: "assistant", content: plan.text || null, ...(toolCall ? { tool_calls: [toolCall] } : {}) },
            finish_reason: finish,
          },
        ],
        usage: usageShape,
      });
    }
    const s = sseStream(res);
    const chunk = (delta, finishReason = null, extra = {}) =>
      s.event(null, {
        id,
        object: "chat.completion.chunk",
        created,
        model,
        choices: [{ index: 0, delta, finish_reason: finishReason }],
        ...extra,
      });
    chunk({ role: "assistant", content: "" });
    await sleep(turn.waitMs ?? 0);
    for (const piece of plan.text ? chunkText(plan.text) : []) chunk({ content: piece });
    if (toolCall) {
      const args = toolCall.function.arguments;
      const cut = Math.floor(args.length / 2);
      chunk({
        tool_calls: [
          { index: 0, id: toolCall.id, type: "function", function: { name: toolCall.function.name, arguments: "" } },
        ],
      });
      chunk({ tool_calls: [{ index: 0, function: { arguments: args.slice(0, cut) } }] });
      chunk({ tool_calls: [{ index: 0, function: { arguments: args.slice(cut) } }] });
    }
    // With include_usage the figures come in a chunk of their own with no choices, as OpenAI sends
    // them; without it they ride on the finishing chunk, which clients that never asked still read.
    if (body.stream_options?.include_usage) {
      chunk({}, finish);
      s.event(null, { id, object: "chat.completion.chunk", created, model, choices: [], usage: usageShape });
    } else {
      chunk({}, finish, { usage: usageShape });
    }
    s.event(null, "[DONE]");
    s.end();
  }

  // --- Gemini ---
  async function geminiRoute(res, body, entry, model, method, sse) {
    entry.api = "gemini";
    if (method === "countTokens") {
      return sendJson(res, 200, { totalTokens: state.usage.input + state.usage.cached });
    }
    const tools = geminiTools(body);
    const contents = body.contents ?? [];
    const lastUser = [...contents].reverse().find((c) => c.role === "user");
    const turn = take(entry, {
      tools,
      system: systemText(body.systemInstruction),
      lastUserText: (lastUser?.parts ?? []).map((p) => p.text ?? "").join("\n"),
      maxTokens: body.generationConfig?.maxOutputTokens,
    });
    const plan = turn.side ? sideAnswer("gemini", body) : turn.plan;
    const usage = turn.usage ?? state.usage;
    const usageMetadata = {
      promptTokenCount: usage.input + usage.cached,
      cachedContentTokenCount: usage.cached,
      candidatesTokenCount: usage.output,
      totalTokenCount: usage.input + usage.cached + usage.output,
    };
    const candidate = (parts, finishReason) => ({
      content: { role: "model", parts },
      index: 0,
      ...(finishReason ? { finishReason } : {}),
    });
    const callPart = plan.call && { functionCall: { id: plan.call.id, name: plan.call.name, args: plan.call.args } };
    const responseId = randomUUID();
    if (method === "generateContent") {
      await sleep(turn.waitMs ?? 0);
      const parts = [...(plan.text ? [{ text: plan.text }] : []), ...(callPart ? [callPart] : [])];
      return sendJson(res, 200, {
        candidates: [candidate(parts, "STOP")],
        usageMetadata,
        modelVersion: model,
        responseId,
      });
    }
    const chunks = [];
    const pieces = plan.text ? chunkText(plan.text) : [];
    pieces.forEach((piece) =>
      chunks.push({ candidates: [candidate([{ text: piece }])], modelVersion: model, responseId }),
    );
    chunks.push({
      candidates: [candidate(callPart ? [callPart] : [{ text: "" }], "STOP")],
      usageMetadata,
      modelVersion: model,
      responseId,
    });
    if (!sse) {
      await sleep(turn.waitMs ?? 0);
      return sendJson(res, 200, chunks);
    }
    const s = sseStream(res);
    s.event(null, chunks[0]);
    await sleep(turn.waitMs ?? 0);
    for (const c of chunks.slice(1)) s.event(null, c);
    s.end();
  }

  // --- The refusing proxy ---
  const proxy = http.createServer((req, res) => {
    state.proxied.push({ at: Date.now(), method: req.method, target: req.url, host: req.headers.host });
    res.writeHead(403, { "content-type": "text/plain" });
    res.end("refused by the test proxy\n");
  });
  proxy.on("connect", (req, socket) => {
    state.proxied.push({ at: Date.now(), method: "CONNECT", target: req.url, host: req.url });
    socket.on("error", () => {});
    socket.end(
      "HTTP/1.1 403 Forbidden\r\ncontent-type: text/plain\r\ncontent-length: 26\r\n\r\nrefused by the test proxy\n",
    );
  });

  await Promise.all([listen(server), listen(proxy)]);
  const port = server.address().port;
  const proxyPort = proxy.address().port;

  return {
    url: `http://127.0.0.1:${port}`,
    port,
    proxyUrl: `http://127.0.0.1:${proxyPort}`,
    get requests() {
      return state.requests;
    },
    /** Hosts the CLIs tried to reach past the model server. */
    get proxied() {
      return state.proxied;
    },
    /** Faults in the server or the script (an unknown tool, a step no offered tool fits). */
    get errors() {
      return state.errors;
    },
    get stepsUsed() {
      return state.next;
    },
    agentRequests() {
      return state.requests.filter((r) => r.kind === "agent" || r.kind === "unscripted");
    },
    setScript(script) {
      state.script = [...script];
      state.next = 0;
    },
    setUsage(usage) {
      state.usage = { ...DEFAULT_USAGE, ...usage };
    },
    async close() {
      server.closeAllConnections();
      proxy.closeAllConnections();
      await Promise.all([new Promise((r) => server.close(r)), new Promise((r) => proxy.close(r))]);
    },
  };
}

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
}

function modelList(model) {
  const created = "2025-01-01T00:00:00Z";
  return {
    object: "list",
    data: [{ type: "model", id: model, object: "model", display_name: model, created_at: created, owned_by: "test" }],
    models: [],
    has_more: false,
    first_id: model,
    last_id: model,
  };
}

export function contentText(content) {
  if (!content) return "";
  if (typeof content === "string") return content;
  if (Array.isArray(content)) {
    return content
      .map((c) =>
        typeof c === "string" ? c : (c.text ?? (typeof c.content === "string" ? c.content : contentText(c.content))),
      )
      .join("\n");
  }
  return "";
}

// A minimal valid answer to a side request. Gemini CLI asks for JSON by schema (next speaker,
// routing); the first enum value or an empty string satisfies it, except that the next speaker is
// always the user so no extra turn starts.
function sideAnswer(api, body) {
  const schema =
    api === "gemini" ? (body.generationConfig?.responseJsonSchema ?? body.generationConfig?.responseSchema) : null;
  if (schema) return { text: JSON.stringify(fromSchema(schema)), call: null };
  return { text: "OK", call: null };
}

export function fromSchema(schema, key = "") {
  if (!schema || typeof schema !== "object") return "";
  if (key === "next_speaker") return "user";
  if (Array.isArray(schema.enum) && schema.enum.length) return schema.enum[0];
  const type = String(schema.type ?? "").toLowerCase();
  if (type === "object" || schema.properties) {
    const out = {};
    for (const [k, v] of Object.entries(schema.properties ?? {})) out[k] = fromSchema(v, k);
    return out;
  }
  if (type === "array") return [];
  if (type === "number" || type === "integer") return 0;
  if (type === "boolean") return false;
  return "";
}
