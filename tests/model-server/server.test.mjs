// The scripted model server on its own: each wire format read back the way its client reads it,
// side requests leaving the script alone, secrets kept out of the log, and the proxy refusing.
//   node --test tests/model-server/

import { describe, test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import net from "node:net";
import { startModelServer } from "./server.mjs";

async function post(server, path, body, headers = {}) {
  const res = await fetch(server.url + path, {
    method: "POST",
    headers: { "content-type": "application/json", ...headers },
    body: JSON.stringify(body),
  });
  return { status: res.status, type: res.headers.get("content-type"), text: await res.text() };
}

// Server-sent events as clients split them: blank-line separated, `event:` and `data:` fields.
function sse(text) {
  return text
    .split("\n\n")
    .filter((block) => block.trim())
    .map((block) => {
      const event = block.match(/^event: (.*)$/m)?.[1] ?? null;
      const data = block
        .split("\n")
        .filter((l) => l.startsWith("data: "))
        .map((l) => l.slice(6))
        .join("\n");
      return { event, data: data === "[DONE]" ? data : JSON.parse(data) };
    });
}

const USAGE = { input: 700, cached: 200, output: 33 };

// Per API: a request offering a shell tool, and a reader that rebuilds { text, call, usage } from
// the answer the way that API's SDK does, failing on any ordering or shape it would reject.
const APIS = [
  {
    name: "Anthropic Messages, streamed",
    path: "/v1/messages",
    body: (tools) => ({
      model: "m",
      max_tokens: 4096,
      stream: true,
      messages: [{ role: "user", content: "hi" }],
      tools: tools ? [{ name: "Bash", input_schema: { type: "object", properties: { command: {} } } }] : [],
    }),
    read(text) {
      const events = sse(text);
      assert.equal(events[0].event, "message_start");
      assert.equal(events.at(-1).event, "message_stop");
      for (const e of events) assert.equal(e.event, e.data.type, "the event name and its type agree");
      const blocks = [];
      let usage = events[0].data.message.usage;
      let stop = null;
      for (const { data } of events.slice(1, -1)) {
        if (data.type === "content_block_start") {
          assert.equal(data.index, blocks.length, "blocks start in order");
          blocks.push({ ...data.content_block, json: "", open: true });
        } else if (data.type === "content_block_delta") {
          const b = blocks[data.index];
          assert.ok(b?.open, "a delta goes to an open block");
          if (data.delta.type === "text_delta") b.text += data.delta.text;
          else b.json += data.delta.partial_json;
        } else if (data.type === "content_block_stop") {
          blocks[data.index].open = false;
        } else if (data.type === "message_delta") {
          stop = data.delta.stop_reason;
          usage = { ...usage, ...data.usage };
        }
      }
      assert.ok(
        blocks.every((b) => !b.open),
        "every block is closed",
      );
      const tool = blocks.find((b) => b.type === "tool_use");
      assert.equal(stop, tool ? "tool_use" : "end_turn");
      return {
        text: blocks
          .filter((b) => b.type === "text")
          .map((b) => b.text)
          .join(""),
        call: tool && { name: tool.name, args: JSON.parse(tool.json) },
        usage: { input: usage.input_tokens, cached: usage.cache_read_input_tokens, output: usage.output_tokens },
      };
    },
  },
  {
    name: "Anthropic Messages, whole",
    path: "/v1/messages",
    body: (tools) => ({ ...APIS[0].body(tools), stream: false }),
    read(text) {
      const m = JSON.parse(text);
      const tool = m.content.find((c) => c.type === "tool_use");
      assert.equal(m.stop_reason, tool ? "tool_use" : "end_turn");
      return {
        text: m.content
          .filter((c) => c.type === "text")
          .map((c) => c.text)
          .join(""),
        call: tool && { name: tool.name, args: tool.input },
        usage: { input: m.usage.input_tokens, cached: m.usage.cache_read_input_tokens, output: m.usage.output_tokens },
      };
    },
  },
  {
    name: "OpenAI Responses, streamed",
    path: "/v1/responses",
    body: (tools) => ({
      model: "m",
      stream: true,
      input: [{ type: "message", role: "user", content: [{ type: "input_text", text: "hi" }] }],
      tools: tools ? [{ type: "function", name: "exec_command", parameters: { type: "object" } }] : [],
    }),
    read(text) {
      const events = sse(text);
      assert.equal(events[0].event, "response.created");
      assert.equal(events.at(-1).event, "response.completed");
      events.forEach((e, i) => assert.equal(e.data.sequence_number, i, "sequence numbers count up from 0"));
      const added = new Set();
      let body = "";
      const done = [];
      for (const { data } of events) {
        if (data.type === "response.output_item.added") added.add(data.output_index);
        if (data.type === "response.output_text.delta") body += data.delta;
        if (data.type === "response.output_item.done") {
          assert.ok(added.has(data.output_index), "an item is added before it is done");
          done.push(data.item);
        }
      }
      const final = events.at(-1).data.response;
      assert.deepEqual(final.output, done, "the completed response holds the items that were done");
      const call = done.find((i) => i.type === "function_call");
      const u = final.usage;
      return {
        text: body,
        call: call && { name: call.name, args: JSON.parse(call.arguments) },
        usage: {
          input: u.input_tokens - u.input_tokens_details.cached_tokens,
          cached: u.input_tokens_details.cached_tokens,
          output: u.output_tokens,
        },
      };
    },
  },
  {
    name: "OpenAI Chat Completions, streamed with usage asked for",
    path: "/v1/chat/completions",
    body: (tools) => ({
      model: "m",
      stream: true,
      stream_options: { include_usage: true },
      messages: [{ role: "user", content: "hi" }],
      tools: tools
        ? [
            {
              type: "function",
              function: { name: "run_shell_command", parameters: { type: "object", properties: { command: {} } } },
            },
          ]
        : [],
    }),
    read(text) {
      const events = sse(text);
      assert.equal(events.at(-1).data, "[DONE]");
      const chunks = events.slice(0, -1).map((e) => e.data);
      let body = "";
      const calls = [];
      let finish = null;
      chunks.forEach((c, i) => {
        const last = i === chunks.length - 1;
        assert.equal(Boolean(c.usage), last, "usage comes only in the last chunk");
        if (last) return assert.deepEqual(c.choices, []);
        const delta = c.choices[0].delta;
        if (delta.content) body += delta.content;
        for (const tc of delta.tool_calls ?? []) {
          calls[tc.index] ??= { name: "", args: "" };
          if (tc.function?.name) calls[tc.index].name += tc.function.name;
          calls[tc.index].args += tc.function?.arguments ?? "";
        }
        finish = c.choices[0].finish_reason ?? finish;
      });
      assert.equal(finish, calls.length ? "tool_calls" : "stop");
      const u = chunks.at(-1).usage;
      return {
        text: body,
        call: calls[0] && { name: calls[0].name, args: JSON.parse(calls[0].args) },
        usage: {
          input: u.prompt_tokens - u.prompt_tokens_details.cached_tokens,
          cached: u.prompt_tokens_details.cached_tokens,
          output: u.completion_tokens,
        },
      };
    },
  },
  {
    name: "Gemini, streamed as SSE",
    path: "/v1beta/models/m:streamGenerateContent?alt=sse",
    body: (tools) => ({
      contents: [{ role: "user", parts: [{ text: "hi" }] }],
      tools: tools
        ? [{ functionDeclarations: [{ name: "run_shell_command", parametersJsonSchema: { type: "object" } }] }]
        : [],
    }),
    read(text) {
      const chunks = sse(text).map((e) => e.data);
      return readGemini(chunks);
    },
  },
  {
    name: "Gemini, streamed as one JSON array",
    path: "/v1beta/models/m:streamGenerateContent",
    body: (tools) => APIS[4].body(tools),
    read: (text) => readGemini(JSON.parse(text)),
  },
];

function readGemini(chunks) {
  const parts = chunks.flatMap((c) => c.candidates[0].content.parts);
  const call = parts.find((p) => p.functionCall)?.functionCall;
  const u = chunks.findLast((c) => c.usageMetadata).usageMetadata;
  assert.equal(chunks.at(-1).candidates[0].finishReason, "STOP");
  return {
    text: parts.map((p) => p.text ?? "").join(""),
    call: call && { name: call.name, args: call.args },
    usage: {
      input: u.promptTokenCount - u.cachedContentTokenCount,
      cached: u.cachedContentTokenCount,
      output: u.candidatesTokenCount,
    },
  };
}

describe("each wire format reads back as its client reads it", () => {
  let server;
  before(async () => (server = await startModelServer({ usage: USAGE })));
  after(() => server.close());

  for (const api of APIS) {
    test(api.name, async () => {
      server.setScript([
        { say: "Hello there, this is a longer answer in pieces." },
        { tool: "shell", command: "echo hi" },
      ]);
      const said = await post(server, api.path, api.body(true));
      assert.equal(said.status, 200, said.text);
      assert.deepEqual(api.read(said.text), {
        text: "Hello there, this is a longer answer in pieces.",
        call: undefined,
        usage: USAGE,
      });
      const called = api.read((await post(server, api.path, api.body(true))).text);
      assert.equal(called.text, "");
      assert.equal(called.call.args.command ?? called.call.args.cmd, "echo hi");
      assert.deepEqual(server.errors, []);
    });
  }
});

describe("the script", () => {
  let server;
  before(async () => (server = await startModelServer()));
  after(() => server.close());

  test("side requests get an answer and leave the steps alone", async () => {
    server.setScript([{ say: "the real answer" }]);
    const cases = [
      ["no tools offered", APIS[0].body(false)],
      ["a one-token quota check", { ...APIS[0].body(true), max_tokens: 1 }],
      ["no tools on Chat Completions", APIS[3].body(false)],
    ];
    for (const [why, body] of cases) {
      const path = why.includes("Chat") ? "/v1/chat/completions" : "/v1/messages";
      const res = await post(server, path, body);
      assert.equal(res.status, 200, why);
      assert.equal(server.stepsUsed, 0, why);
    }
    const real = APIS[0].read((await post(server, "/v1/messages", APIS[0].body(true))).text);
    assert.equal(real.text, "the real answer");
  });

  test("a test's own rule overrules the default one", async () => {
    const own = await startModelServer({
      script: [{ say: "agent answer" }],
      isSideRequest: ({ system }) => (system.includes("helper") ? true : undefined),
    });
    try {
      const body = { ...APIS[0].body(true), system: "You are a helper." };
      const side = APIS[0].read((await post(own, "/v1/messages", body)).text);
      assert.equal(side.text, "OK");
      assert.equal(own.stepsUsed, 0);
      const agent = APIS[0].read((await post(own, "/v1/messages", APIS[0].body(true))).text);
      assert.equal(agent.text, "agent answer");
    } finally {
      await own.close();
    }
  });

  test("Gemini's JSON side questions get an answer that fits the schema, the user speaking next", async () => {
    const schema = {
      type: "object",
      properties: { reasoning: { type: "string" }, next_speaker: { type: "string", enum: ["model", "user"] } },
    };
    const res = await post(server, "/v1beta/models/m:generateContent", {
      contents: [{ role: "user", parts: [{ text: "who speaks next?" }] }],
      generationConfig: { responseMimeType: "application/json", responseJsonSchema: schema },
    });
    const text = JSON.parse(res.text).candidates[0].content.parts[0].text;
    assert.deepEqual(JSON.parse(text), { reasoning: "", next_speaker: "user" });
  });

  test("a step no offered tool fits fails loudly instead of answering something else", async () => {
    server.setScript([{ tool: "edit", path: "/x", old: "a", new: "b" }]);
    const res = await post(server, "/v1/messages", APIS[0].body(true));
    assert.equal(res.status, 500);
    assert.match(server.errors.at(-1), /no offered tool fits a edit step; offered: Bash/);
  });

  test("past the last step the answer says so and the request is marked unscripted", async () => {
    server.setScript([]);
    const read = APIS[3].read((await post(server, "/v1/chat/completions", APIS[3].body(true))).text);
    assert.match(read.text, /No more scripted steps/);
    assert.equal(server.requests.at(-1).kind, "unscripted");
  });

  test("Codex's code-mode exec tool, offered inside the input, is called with JavaScript", async () => {
    server.setScript([{ tool: "shell", command: "echo 'quoted'" }]);
    const res = await post(server, "/v1/responses", {
      model: "m",
      stream: true,
      input: [
        {
          type: "additional_tools",
          tools: [{ type: "namespace", name: "functions", tools: [{ type: "custom", name: "exec" }] }],
        },
        { type: "message", role: "user", content: [{ type: "input_text", text: "hi" }] },
      ],
    });
    const item = sse(res.text).at(-1).data.response.output[0];
    assert.equal(item.type, "custom_tool_call");
    assert.equal(item.name, "exec");
    assert.ok(item.input.includes(`tools.exec_command({"cmd":"echo 'quoted'"})`), item.input);
  });

  test("a client that leaves during a pause does not break the server", async () => {
    server.setScript([{ say: "slow", waitMs: 300 }, { say: "next" }]);
    const errorsBefore = server.errors.length;
    const controller = new AbortController();
    const res = await fetch(server.url + "/v1/messages", {
      method: "POST",
      body: JSON.stringify(APIS[0].body(true)),
      signal: controller.signal,
    });
    const reader = res.body.getReader();
    const first = new TextDecoder().decode((await reader.read()).value);
    assert.match(first, /message_start/, "the first event comes before the pause");
    controller.abort();
    await new Promise((r) => setTimeout(r, 400));
    const next = APIS[0].read((await post(server, "/v1/messages", APIS[0].body(true))).text);
    assert.equal(next.text, "next");
    assert.equal(server.errors.length, errorsBefore);
  });
});

describe("the log and the proxy", () => {
  let server;
  before(async () => (server = await startModelServer({ script: [] })));
  after(() => server.close());

  test("secrets are kept out of the request log; the body is kept whole", async () => {
    const body = { ...APIS[4].body(true), marker: "kept" };
    await post(server, "/v1beta/models/m:generateContent?key=AIza-secret", body, {
      "x-api-key": "sk-secret-1",
      authorization: "Bearer sk-secret-2",
      "x-goog-api-key": "sk-secret-3",
    });
    const entry = server.requests.at(-1);
    assert.doesNotMatch(JSON.stringify(entry), /secret/);
    assert.equal(entry.body.marker, "kept");
    assert.equal(entry.query.key, "<redacted>");
  });

  test("an unknown route is a 404 the log shows", async () => {
    const res = await post(server, "/v2/whatever", {});
    assert.equal(res.status, 404);
    assert.equal(server.requests.at(-1).api, "unknown");
  });

  const refusals = [
    {
      how: "CONNECT, as HTTPS through a proxy goes",
      target: "registry.npmjs.org:443",
      send: (proxy) =>
        new Promise((resolve, reject) => {
          const socket = net.connect(proxy.port, "127.0.0.1", () =>
            socket.write("CONNECT registry.npmjs.org:443 HTTP/1.1\r\nhost: registry.npmjs.org:443\r\n\r\n"),
          );
          let reply = "";
          socket.on("data", (d) => (reply += d));
          socket.on("end", () => resolve(reply.split("\r\n")[0]));
          socket.on("error", reject);
        }),
    },
    {
      how: "a plain request with an absolute URL",
      target: "http://example.com/telemetry",
      send: (proxy) =>
        new Promise((resolve, reject) => {
          const req = http.request(
            {
              host: "127.0.0.1",
              port: proxy.port,
              path: "http://example.com/telemetry",
              headers: { host: "example.com" },
            },
            (res) => {
              res.resume();
              resolve(`HTTP/1.1 ${res.statusCode}`);
            },
          );
          req.on("error", reject);
          req.end();
        }),
    },
  ];
  for (const r of refusals) {
    test(`the proxy refuses and logs ${r.how}`, async () => {
      const port = Number(new URL(server.proxyUrl).port);
      const status = await r.send({ port });
      assert.match(status, /^HTTP\/1\.1 403/);
      assert.equal(server.proxied.at(-1).target, r.target);
    });
  }
});
