import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { Chat, QuendelWorkspace } from "@quendelworth/jazz-schema";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { checkRunRequest } from "../src/backend/agent/access.ts";
import { createAgent, type RunLog } from "../src/backend/agent/index.ts";
import { startBackend } from "../src/backend/index.ts";
import { OfflinePlannerModel } from "../src/backend/agent/offline-model.ts";
import { BROKE_OFF_TEXT, INTERRUPTED_TEXT, MISSING_REPLY_TEXT, runTurn } from "../src/backend/agent/run.ts";
import type { ScopeIds } from "../src/backend/agent/scope.ts";
import { callStep, eventually, loadChat, prepareTurn, replyParts, scripted, settled, startAgentCloud, textStep, type AgentCloud, type Chatter } from "./agent-fixture.ts";

// How a run ends: a stop in the middle of a slow tool, many requests for one turn, and every other
// way out, each leaving the chat in a final state.

let env: AgentCloud;
let alice: Chatter;
let pages: Server;
let pageBase: string;
/** Page requests the page server has taken, and those it answered. */
const served = { taken: 0, answered: 0 };

beforeAll(async () => {
  // a slow site: each page after half a minute, so a turn that waited for a page would see it answered
  pages = createServer((_req, res) => {
    served.taken++;
    const timer = setTimeout(() => {
      served.answered++;
      res.writeHead(200, { "content-type": "text/html" });
      res.end("<html><head><title>Slow</title></head><body><p>A slow page.</p></body></html>");
    }, 30_000);
    res.on("close", () => clearTimeout(timer));
  });
  await new Promise<void>((r) => pages.listen(0, "127.0.0.1", r));
  pageBase = `http://127.0.0.1:${(pages.address() as AddressInfo).port}`;
  env = await startAgentCloud("qw-agent-ends-");
  alice = await env.chatter("alice@example.com");
}, 90_000);
afterAll(async () => {
  await env?.stop();
  pages?.closeAllConnections();
  pages?.close();
});

const request = (replyMessageId: string, chatId = alice.chat.$jazz.id) => ({ chatId, workspaceId: alice.workspaceId, replyMessageId });

/** What the app's stop writes, in its order. */
const stop = async () => {
  const chat = await loadChat(alice.account, alice.chat.$jazz.id);
  chat.$jazz.set("cancelled", true);
  chat.$jazz.set("errorText", "AI generation cancelled");
  chat.$jazz.set("state", "error");
};

const todosNamed = async (name: string) => {
  const ws = await QuendelWorkspace.load(alice.workspaceId, { loadAs: alice.account, resolve: { quests: { $each: { $onError: "catch" } } } });
  if (!ws.$isLoaded) throw new Error("not loaded");
  return [...ws.quests].filter((q) => q?.$isLoaded && q.name === name).length;
};

describe("stop", () => {
  it("during a slow tool ends the turn at once, fetches no further page and closes the tool call", async () => {
    const urls = Array.from({ length: 8 }, (_, i) => `${pageBase}/page-${i}`);
    const agent = await env.agentWith(scripted([callStep(["fetch_web_content", { urls }]), textStep("read them")]), { webContent: { allowLoopback: true } });
    const { replyMessageId } = await prepareTurn(alice, "read these pages");
    await agent.request(alice.userId, request(replyMessageId));
    await eventually(async () => expect(served.taken).toBe(1));
    await stop();
    expect(await agent.running(alice.chat.$jazz.id)).toMatchObject({ end: "cancelled" });
    // the turn ended without waiting for the page it was fetching, and took no other
    expect(served).toEqual({ taken: 1, answered: 0 });
    const tool = await eventually(async () => {
      const found = (await replyParts(alice.account, replyMessageId)).find((p) => p.type === "tool");
      expect(found).toMatchObject({ typeName: "fetch_web_content", state: "output-error", errorText: "AI generation cancelled" });
      return found;
    });
    expect(tool?.input).toEqual({ urls });
    expect(await loadChat(alice.account, alice.chat.$jazz.id)).toMatchObject({ state: "error", errorText: "AI generation cancelled", cancelled: true });
  }, 60_000);

  it("that lands right after the request still ends the chat in the stop's state, never in \"ai\"", async () => {
    const agent = await env.agentWith(scripted([textStep("never shown")], 50));
    const { replyMessageId } = await prepareTurn(alice, "hello");
    const accepted = agent.request(alice.userId, request(replyMessageId));
    await stop();
    await accepted;
    expect(await agent.running(alice.chat.$jazz.id)).toMatchObject({ end: "cancelled" });
    const chat = await settled(alice.account, alice.chat.$jazz.id);
    expect(chat).toMatchObject({ state: "error", errorText: "AI generation cancelled" });
  }, 60_000);
});

describe("many requests for one turn", () => {
  it("50 at once through the endpoint leave one set of the tools' effects and one answer", async () => {
    const { replyMessageId } = await prepareTurn(alice, "create a todo item: Water the ferns");
    const token = await alice.token("qw-main");
    const answers = await Promise.all(Array.from({ length: 50 }, () => env.runChat(token, request(replyMessageId))));
    expect(answers.every((a) => a.status === 202)).toBe(true);
    const chat = await eventually(async () => {
      const now = await settled(alice.account, alice.chat.$jazz.id);
      const parts = await replyParts(alice.account, replyMessageId);
      expect(parts.filter((p) => p.type === "text").map((p) => p.text)).toEqual([expect.stringMatching(/^Created the todo item \[Water the ferns\]/)]);
      return now;
    }, 30_000);
    expect(chat.state).toBe("human");
    expect(await todosNamed("Water the ferns")).toBe(1);
  }, 90_000);
});

describe("every way a run ends leaves a final state", () => {
  /** A run request checked as the backend checks it: the run's scope. */
  const scopeOf = async (replyMessageId: string) => {
    const view = await env.backendView();
    const check = await checkRunRequest(view.account, alice.userId, request(replyMessageId), view.membersOf);
    if (!check.ok) throw new Error(check.message);
    return { view, scope: check.scope };
  };

  it("a reply message that is gone from the chat by the time the run starts", async () => {
    const { replyMessageId } = await prepareTurn(alice, "hello");
    const { view, scope } = await scopeOf(replyMessageId);
    const chat = await loadChat(alice.account, alice.chat.$jazz.id);
    chat.messages.$jazz.remove((m) => m?.$jazz.id === replyMessageId);
    await alice.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    await eventually(async () => {
      const seen = await Chat.load(alice.chat.$jazz.id, { loadAs: view.account, resolve: { messages: true } });
      expect(seen.$isLoaded && (seen.messages.$jazz.raw.asArray() as string[]).includes(replyMessageId)).toBe(false);
    });
    const deps = { worker: view.account, model: new OfflinePlannerModel(), settings: {}, webContent: {}, log: () => {} };
    expect(await runTurn(deps, { replyMessageId, scope }, new AbortController().signal, new Map())).toMatchObject({ end: "error" });
    expect(await settled(alice.account, alice.chat.$jazz.id)).toMatchObject({ state: "error", errorText: MISSING_REPLY_TEXT });
    // the draft rule of the app is the app's; put a reply and a draft back for the next turns
    chat.messages.$jazz.push(alice.actions.newAiMessage(), alice.actions.newHumanMessage({}));
  }, 60_000);

  it("a run that breaks off", async () => {
    const view = await env.backendView();
    const options = { account: async () => view.account, membersOf: view.membersOf, settings: {}, webContent: {}, model: new OfflinePlannerModel() };
    // a fault where the run cannot catch it: reading its own options
    Object.defineProperty(options, "flushMs", {
      get() {
        throw new Error("the run broke");
      },
    });
    const agent = createAgent(options);
    view.onStop(() => agent.close());
    const { replyMessageId } = await prepareTurn(alice, "hello");
    await agent.request(alice.userId, request(replyMessageId));
    expect(await agent.running(alice.chat.$jazz.id)).toMatchObject({ end: "error" });
    expect(await settled(alice.account, alice.chat.$jazz.id)).toMatchObject({ state: "error", errorText: BROKE_OFF_TEXT });
  }, 60_000);

  it("a backend that shuts down during a run, and one that stopped mid-run and starts again; Retry then works", async () => {
    const log = new Map<string, ScopeIds>();
    const runLog: RunLog = { begin: (id, scope) => log.set(id, scope), end: (id) => log.delete(id), open: () => [...log.values()] };
    const slow = await env.agentWith(scripted([textStep(...Array.from({ length: 500 }, () => "slow "))], 20), { runLog });
    const { replyMessageId } = await prepareTurn(alice, "hello");
    await slow.request(alice.userId, request(replyMessageId));
    await eventually(async () => expect((await loadChat(alice.account, alice.chat.$jazz.id)).state).toBe("ai"));
    expect(log.size).toBe(1);
    await slow.close();
    expect(await settled(alice.account, alice.chat.$jazz.id)).toMatchObject({ state: "error", errorText: INTERRUPTED_TEXT });
    expect(log.size).toBe(0);

    // a process that stopped without closing leaves its run in the backend's table and the chat in "ai"
    const { scope } = await scopeOf(replyMessageId);
    const chat = await loadChat(alice.account, alice.chat.$jazz.id);
    chat.$jazz.set("state", "ai");
    log.set(scope.chatId, scope);
    const next = await env.agentWith(new OfflinePlannerModel(), { runLog });
    expect(await next.sweep()).toBe(1);
    expect(await settled(alice.account, alice.chat.$jazz.id)).toMatchObject({ state: "error", errorText: INTERRUPTED_TEXT });
    expect(log.size).toBe(0);

    // Retry: the app's run on the same reply message
    chat.$jazz.set("cancelled", false);
    chat.$jazz.set("errorText", "");
    chat.$jazz.set("state", "pending");
    await alice.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    await next.request(alice.userId, request(replyMessageId));
    expect(await next.running(alice.chat.$jazz.id)).toMatchObject({ end: "done" });
    expect(await settled(alice.account, alice.chat.$jazz.id)).toMatchObject({ state: "human" });
  }, 60_000);

  it("a backend that starts again ends the chats its earlier run left in \"ai\"", async () => {
    const { replyMessageId } = await prepareTurn(alice, "hello");
    const { view, scope } = await scopeOf(replyMessageId);
    // what a killed backend leaves: its run in its own table, the chat in "ai"
    view.store.runs.begin(scope.chatId, scope);
    const chat = await loadChat(alice.account, alice.chat.$jazz.id);
    chat.$jazz.set("state", "ai");
    await alice.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    const { endpoints, secrets, cert } = env.cloud;
    const again = await startBackend({
      port: 0,
      dataDir: env.dir,
      auth: { url: endpoints.authUrl, jwksUrl: endpoints.jwksUrl, issuer: endpoints.issuer, secretKey: secrets.authSecretKey },
      syncUrl: endpoints.jazzHost,
      ca: cert,
    });
    try {
      expect(await settled(alice.account, alice.chat.$jazz.id)).toMatchObject({ state: "error", errorText: INTERRUPTED_TEXT });
      expect(view.store.runs.open()).toEqual([]);
    } finally {
      await again.close();
    }
  }, 60_000);
});
