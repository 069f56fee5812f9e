import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { ChatMessage, ChatMessagePartList } from "@quendelworth/jazz-schema";
import { Group } from "jazz-tools";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { selectModel } from "../src/backend/agent/model.ts";
import { OfflinePlannerModel } from "../src/backend/agent/offline-model.ts";
import { ReplyWriter } from "../src/backend/agent/reply-writer.ts";
import { aiSettingsFromEnv } from "../src/settings.ts";
import { prepareTurn, replyParts, settled, startAgentCloud, type AgentCloud, type Chatter } from "./agent-fixture.ts";

// The model settings, a run against an OpenAI-compatible endpoint, and the batching of text writes.

describe("model settings", () => {
  it.each([
    { env: {}, settings: {} },
    { env: { QW_AI_BASE_URL: "http://127.0.0.1:11434/v1/", QW_AI_MODEL: "llama3" }, settings: { baseUrl: "http://127.0.0.1:11434/v1", model: "llama3" } },
    { env: { QW_AI_BASE_URL: "https://api.example.com/v1", QW_AI_MODEL: "m", QW_AI_API_KEY: "sk-1" }, settings: { baseUrl: "https://api.example.com/v1", model: "m", apiKey: "sk-1" } },
    { env: { QW_WEB_SEARCH_URL: "http://127.0.0.1:8888/search" }, settings: { webSearchUrl: "http://127.0.0.1:8888/search" } },
  ])("$env", ({ env, settings }) => {
    expect(aiSettingsFromEnv(env)).toEqual(settings);
  });

  it.each([
    { env: { QW_AI_BASE_URL: "http://127.0.0.1:11434/v1" }, error: /QW_AI_MODEL must name the model/ },
    { env: { QW_AI_BASE_URL: "file:///etc/passwd", QW_AI_MODEL: "m" }, error: /QW_AI_BASE_URL must be an http or https address/ },
    { env: { QW_WEB_SEARCH_URL: "not a url" }, error: /QW_WEB_SEARCH_URL must be an http or https address/ },
  ])("refuses $env", ({ env, error }) => {
    expect(() => aiSettingsFromEnv(env)).toThrow(error);
  });

  it("without an endpoint the offline model answers", () => {
    expect(selectModel({})).toBeInstanceOf(OfflinePlannerModel);
    expect(selectModel({ baseUrl: "http://127.0.0.1:1/v1", model: "m" })).not.toBeInstanceOf(OfflinePlannerModel);
  });
});

describe("text writes", () => {
  const writer = async () => {
    await setupJazzTestSync();
    const account = await createJazzTestAccount({ isCurrentActiveAccount: true });
    const group = Group.create({ owner: account });
    const message = ChatMessage.create({ version: 1, deleted: false, messageId: "m", role: "assistant", parts: ChatMessagePartList.create([], group) }, group);
    return { message, writer: new ReplyWriter(message as never) };
  };
  const textWrites = (w: ReplyWriter, before: number) => w.writes - before;

  it("a burst of tokens is written twice: the first at once, the rest at the end", async () => {
    const { message, writer: w } = await writer();
    w.textStart("t");
    const before = w.writes;
    for (let i = 0; i < 500; i++) w.textDelta("t", `w${i} `);
    w.finish();
    // first text, the rest, and the part's "done"
    expect(textWrites(w, before)).toBe(3);
    const part = message.parts[0] as unknown as { text: { toString(): string }; state: string };
    expect(part.text.toString()).toBe(Array.from({ length: 500 }, (_, i) => `w${i} `).join(""));
    expect(part.state).toBe("done");
  });

  it("a paced stream is written no more often than every 50 ms, and nothing after a stop", async () => {
    const { message, writer: w } = await writer();
    w.textStart("t");
    const before = w.writes;
    const started = Date.now();
    for (let i = 0; i < 60; i++) {
      w.textDelta("t", "abcd");
      await new Promise((r) => setTimeout(r, 5));
    }
    const elapsed = Date.now() - started;
    w.stop();
    w.textDelta("t", "late");
    w.finish();
    expect(textWrites(w, before)).toBeLessThanOrEqual(Math.floor(elapsed / 50) + 1);
    expect((message.parts[0] as unknown as { text: { toString(): string } }).text.toString()).not.toContain("late");
  });
});

describe("an OpenAI-compatible endpoint", () => {
  let env: AgentCloud;
  let alice: Chatter;
  let server: Server;
  let baseUrl: string;
  const seen: { path: string; authorization?: string; body: { model: string; stream: boolean; messages: { role: string; content: unknown }[]; tools?: { function: { name: string } }[] } }[] = [];

  const chunk = (delta: object, finish: string | null = null) =>
    `data: ${JSON.stringify({ id: "c1", object: "chat.completion.chunk", created: 0, model: "tiny", choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;
  const stream = (res: ServerResponse) => res.writeHead(200, { "content-type": "text/event-stream" });
  const answer = (res: ServerResponse) => (stream(res), res.end(chunk({ role: "assistant", content: "Hello " }) + chunk({ content: "from the endpoint." }) + chunk({}, "stop") + "data: [DONE]\n\n"));
  /** What the endpoint does with the next request. */
  let behave: (res: ServerResponse) => unknown = answer;
  const open = new Set<ServerResponse>();
  afterEach(() => {
    behave = answer;
  });

  beforeAll(async () => {
    server = createServer(async (req: IncomingMessage, res) => {
      let raw = "";
      for await (const piece of req) raw += piece;
      seen.push({ path: req.url ?? "", authorization: req.headers.authorization, body: JSON.parse(raw) });
      open.add(res);
      res.on("close", () => open.delete(res));
      behave(res);
    });
    await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
    baseUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}/v1`;
    env = await startAgentCloud();
    alice = await env.chatter("alice@example.com");
  }, 90_000);
  afterAll(async () => {
    for (const res of open) res.destroy();
    await env?.stop();
    server?.close();
  });

  it("streams the endpoint's answer into the reply, with the key, the model, the conversation and the tools", async () => {
    const agent = await env.agentWith(selectModel({ baseUrl, model: "tiny", apiKey: "sk-local" }));
    const { replyMessageId } = await prepareTurn(alice, "Say hello");
    expect(await agent.request(alice.userId, { chatId: alice.chat.$jazz.id, workspaceId: alice.workspaceId, replyMessageId })).toMatchObject({ status: 202 });
    expect(await agent.running(alice.chat.$jazz.id)).toMatchObject({ end: "done" });
    expect((await settled(alice.account, alice.chat.$jazz.id)).state).toBe("human");
    expect((await replyParts(alice.account, replyMessageId)).filter((p) => p.type === "text")).toEqual([{ type: "text", state: "done", text: "Hello from the endpoint." }]);
    const call = seen.at(-1)!;
    expect(call).toMatchObject({ path: "/v1/chat/completions", authorization: "Bearer sk-local", body: { model: "tiny", stream: true } });
    expect(call.body.messages.at(-1)).toMatchObject({ role: "user", content: "Say hello" });
    expect(call.body.tools?.map((t) => t.function.name)).toContain("workspace_search_agent");
  }, 60_000);

  it("an endpoint that cannot be reached ends the turn in error, naming what to check", async () => {
    const settings = { baseUrl: "http://127.0.0.1:9/v1", model: "tiny" };
    const agent = await env.agentWith(selectModel(settings), { settings });
    const { replyMessageId } = await prepareTurn(alice, "Say hello");
    await agent.request(alice.userId, { chatId: alice.chat.$jazz.id, workspaceId: alice.workspaceId, replyMessageId });
    expect(await agent.running(alice.chat.$jazz.id)).toMatchObject({ end: "error" });
    const chat = await settled(alice.account, alice.chat.$jazz.id);
    expect(chat.state).toBe("error");
    expect(chat.errorText).toMatch(/model endpoint failed.*http:\/\/127\.0\.0\.1:9\/v1.*QW_AI_MODEL.*Retry/);
  }, 60_000);

  /** One turn against the endpoint with a wait of `idleSeconds`; the chat once it has ended. */
  const turnWith = async (idleSeconds: number) => {
    const settings = { baseUrl, model: "tiny", idleSeconds };
    const agent = await env.agentWith(selectModel(settings), { settings });
    const { replyMessageId } = await prepareTurn(alice, "Say hello");
    await agent.request(alice.userId, { chatId: alice.chat.$jazz.id, workspaceId: alice.workspaceId, replyMessageId });
    const outcome = await agent.running(alice.chat.$jazz.id);
    return { outcome, chat: await settled(alice.account, alice.chat.$jazz.id), replyMessageId };
  };

  it.each([
    { name: "never answers", behave: () => {} },
    { name: "stalls after its first chunk", behave: (res: ServerResponse) => (stream(res), res.write(chunk({ role: "assistant", content: "Hel" }))) },
  ])("an endpoint that $name ends the turn in error after the wait, naming the endpoint and the wait", async ({ behave: b }) => {
    behave = b;
    const requests = seen.length;
    const { outcome, chat } = await turnWith(0.5);
    expect(outcome).toMatchObject({ end: "error" });
    expect(chat.state).toBe("error");
    expect(chat.errorText).toBe(`The model endpoint ${baseUrl} sent nothing for 0.5 s. Check that it is running and not overloaded (the wait is QW_AI_IDLE_SECONDS), then press Retry.`);
    // one wait, not one per retry
    expect(seen.length - requests).toBe(1);
  }, 60_000);

  it.each([
    { name: "an error object in the stream", body: `data: ${JSON.stringify({ error: { message: "Rate limit reached.", type: "rate_limit", code: 429 } })}\n\n`, text: "Rate limit reached" },
    { name: "a message ending in a full stop", body: `data: ${JSON.stringify({ error: { message: "The model is loading..." } })}\n\n`, text: "The model is loading" },
  ])("$name becomes its message in one sentence", async ({ body, text }) => {
    behave = (res) => (stream(res), res.end(body));
    const { chat } = await turnWith(5);
    expect(chat.state).toBe("error");
    expect(chat.errorText).toContain(`: ${text}. `);
    expect(chat.errorText).not.toMatch(/object Object|\.\.\s/);
    expect(chat.errorText).toMatch(/Retry/);
  }, 60_000);

  it("a 200 KB answer that arrives in a quarter of a second is written whole", async () => {
    const pieces = Array.from({ length: 2_000 }, (_, i) => `${String(i).padStart(5, "0")} ${"x".repeat(94)}\n`);
    behave = (res) => {
      stream(res);
      res.write(chunk({ role: "assistant", content: "" }));
      let i = 0;
      const tick = setInterval(() => {
        for (const piece of pieces.slice(i, i + 100)) res.write(chunk({ content: piece }));
        i += 100;
        if (i >= pieces.length) {
          clearInterval(tick);
          res.end(chunk({}, "stop") + "data: [DONE]\n\n");
        }
      }, 12);
    };
    const { outcome, replyMessageId } = await turnWith(5);
    expect(outcome).toMatchObject({ end: "done" });
    const text = (await replyParts(alice.account, replyMessageId)).find((p) => p.type === "text")?.text;
    expect(text).toBe(pieces.join(""));
  }, 60_000);
});
