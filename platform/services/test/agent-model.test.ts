import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { ChatMessage, ChatMessagePartList } from "@quendelworth/jazz-schema";
import { Group } from "jazz-tools";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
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

  beforeAll(async () => {
    server = createServer(async (req: IncomingMessage, res) => {
      let raw = "";
      for await (const piece of req) raw += piece;
      seen.push({ path: req.url ?? "", authorization: req.headers.authorization, body: JSON.parse(raw) });
      res.writeHead(200, { "content-type": "text/event-stream" });
      res.end(chunk({ role: "assistant", content: "Hello " }) + chunk({ content: "from the endpoint." }) + chunk({}, "stop") + "data: [DONE]\n\n");
    });
    await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
    baseUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}/v1`;
    env = await startAgentCloud();
    alice = await env.chatter("alice@example.com");
  }, 90_000);
  afterAll(async () => {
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
});
