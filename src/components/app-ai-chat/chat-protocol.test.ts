// @vitest-environment node
import { Chat, ChatMessage, ChatMessageList, ChatMessagePartList } from "@quendelworth/jazz-schema";
import type { Account } from "jazz-tools";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { eventually, loadChat, settled, startAgentCloud, type AgentCloud, type Chatter } from "../../../platform/services/test/agent-fixture";
import { logger } from "@/logging";
import {
  draftResolve,
  handleSubmit,
  lookupActiveChatId,
  NO_TOKEN_ERROR_TEXT,
  repairDraft,
  retryChat,
  runChat,
  type SubmitArgs,
  type TurnChat,
} from "./chat-protocol";
import { makeGetUserToken } from "./get-user-token";

// The turn protocol against the real local cloud: the sync server, the authentication service
// and the backend with its offline model. A second device of the same member watches.

let env: AgentCloud;
let alice: Chatter;
let aliceLaptop: Account;

beforeAll(async () => {
  env = await startAgentCloud("qw-chat-protocol-");
  alice = await env.chatter("alice@example.com");
  aliceLaptop = await env.device(alice.account);
}, 120_000);
afterAll(async () => env?.stop());
afterEach(() => vi.restoreAllMocks());

const logs = () => {
  const spy = { error: vi.spyOn(logger(), "error"), info: vi.spyOn(logger(), "info") };
  const calls = () => [...spy.error.mock.calls, ...spy.info.mock.calls] as unknown as [string, unknown][];
  return { lines: () => calls().map(([message, props]) => [message, props]) };
};

const turnChat = async (account: Account, chatId: string) => (await loadChat(account, chatId)) as unknown as TurnChat;

/** A fresh chat of Alice's, as her phone holds it. */
const freshChat = async () => {
  const chat = alice.actions.createChat({});
  await chat.$jazz.waitForSync({ timeout: 10_000 });
  return turnChat(alice.account, chat.$jazz.id);
};

const submitArgs = (chat: TurnChat, over: Partial<SubmitArgs> = {}): SubmitArgs => ({
  chat,
  chatId: chat.$jazz.id,
  actions: alice.actions,
  clerkUserId: alice.userId,
  workspaceId: alice.workspaceId,
  getUserToken: () => alice.token("qw-main"),
  backendUrl: env.cloud.endpoints.backendUrl,
  messageLength: 0,
  onSendError: () => {},
  ...over,
});

/** A fetch that records the run requests and answers with `status`. */
const fakeBackend = (status: number | "down") => {
  const requests: { url: string; body: unknown; headers: Record<string, string> }[] = [];
  const doFetch = (async (url: string, init: RequestInit) => {
    requests.push({ url, body: JSON.parse(String(init.body)), headers: init.headers as Record<string, string> });
    if (status === "down") throw new TypeError("fetch failed");
    return new Response("{}", { status });
  }) as unknown as typeof fetch;
  return { requests, fetch: doFetch };
};

const messagesOf = async (account: Account, chatId: string) => {
  const chat = await Chat.load(chatId, { loadAs: account, resolve: { messages: { $each: { parts: { $each: { text: true, $onError: "catch" } } } } } });
  if (!chat.$isLoaded) throw new Error("not loaded");
  type Part = { $isLoaded: boolean; type: string; text?: unknown } | null;
  type Message = { role: string; parts: Iterable<Part> };
  return [...(chat.messages as unknown as Iterable<Message>)].map((m) => ({
    role: m.role,
    parts: [...m.parts].map((p) => (p?.$isLoaded ? [p.type, p.type === "text" ? String(p.text) : null] : null)),
  }));
};

describe("send, run, stop and Retry", () => {
  it("a send is answered by the offline model, and the member's other device sees the same states and answer", async () => {
    const chat = await turnChat(alice.account, alice.chat.$jazz.id);
    const laptopStates: string[] = [];
    const unsubscribe = Chat.subscribe(chat.$jazz.id, { loadAs: aliceLaptop }, (c) => laptopStates.at(-1) !== c.state && laptopStates.push(c.state));
    // the draft is typed on the phone
    const draft = await ChatMessage.load(chat.messages.at(-1)!.$jazz.id, { loadAs: alice.account, resolve: { parts: { $each: { text: true } } } });
    if (!draft.$isLoaded) throw new Error("not loaded");
    (draft.parts[0] as unknown as { text: { $jazz: { applyDiff(t: string): void } } }).text.$jazz.applyDiff("create a tag Errands");
    const log = logs();

    const { result, done } = handleSubmit(submitArgs(chat, { messageLength: 20 }));
    expect(result).toBe("sent");
    // the handler returned after the append: reply and fresh draft behind the sent text, still "human"
    expect(chat.state).toBe("human");
    await done;
    const onLaptop = await settled(aliceLaptop, chat.$jazz.id);
    expect(onLaptop.state).toBe("human");
    await eventually(async () => expect(laptopStates.slice(-3)).toEqual(["pending", "ai", "human"]));
    const messages = await messagesOf(aliceLaptop, chat.$jazz.id);
    expect(messages.slice(-3).map((m) => m.role)).toEqual(["user", "assistant", "user"]);
    expect(messages.at(-3)!.parts).toEqual([["text", "create a tag Errands"]]);
    expect(messages.at(-2)!.parts.map((p) => p?.[0])).toEqual(["step-start", "tool", "step-start", "text"]);
    expect(messages.at(-1)!.parts).toEqual([["text", ""]]);
    expect(log.lines()).toContainEqual(["Submitting chat message to AI", { chatId: chat.$jazz.id, userId: alice.userId, messageLength: 20 }]);
    unsubscribe();
  }, 60_000);

  it("sends an empty draft like any other and names the assistant message by its record id", async () => {
    const chat = await freshChat();
    const backend = fakeBackend(202);
    const { done } = handleSubmit(submitArgs(chat, { fetch: backend.fetch }));
    await done;
    const reply = chat.messages.at(-2) as unknown as { $jazz: { id: string }; role: string; parts: unknown[] };
    expect(reply.role).toBe("assistant");
    expect(reply.parts.length).toBe(0);
    expect(backend.requests).toEqual([
      {
        url: `${env.cloud.endpoints.backendUrl}/rpc/runChat`,
        body: { chatId: chat.$jazz.id, workspaceId: alice.workspaceId, replyMessageId: reply.$jazz.id },
        headers: { Authorization: expect.stringMatching(/^Bearer ey/), "Content-Type": "application/json" },
      },
    ]);
    expect(Object.keys(backend.requests[0]!.body as object)).toEqual(["chatId", "workspaceId", "replyMessageId"]);
    expect(chat.state).toBe("pending");
  }, 60_000);

  it.each([
    { answer: 500 as const, log: ["Server error when triggering chat", { errorStatus: 500 }] },
    { answer: 403 as const, log: ["Server error when triggering chat", { errorStatus: 403 }] },
    { answer: "down" as const, log: ["Failed to trigger chat", { error: expect.any(TypeError) }] },
  ])("a backend that answers $answer leaves the chat in error with an empty text", async ({ answer, log: [message, props] }) => {
    const chat = await freshChat();
    const log = logs();
    await handleSubmit(submitArgs(chat, { fetch: fakeBackend(answer).fetch })).done;
    expect(chat).toMatchObject({ state: "error", errorText: "", cancelled: false });
    const context = { chatId: chat.$jazz.id, workspaceId: alice.workspaceId, clerkUserId: alice.userId };
    expect(log.lines()).toContainEqual([message, expect.objectContaining({ ...context, ...(props as object) })]);
    await eventually(async () => expect((await loadChat(aliceLaptop, chat.$jazz.id)).state).toBe("error"));
  }, 60_000);

  it("stop while pending or ai, then Retry names the same reply message; error ignores Enter", async () => {
    const chat = await freshChat();
    const backend = fakeBackend(202);
    await handleSubmit(submitArgs(chat, { fetch: backend.fetch })).done;
    const replyId = chat.messages.at(-2)!.$jazz.id;
    for (const state of ["pending", "ai"] as const) {
      chat.$jazz.set("state", state);
      const log = logs();
      const { result, done } = handleSubmit(submitArgs(chat, { fetch: backend.fetch }));
      expect(result).toBe("stopped");
      await done;
      expect(chat).toMatchObject({ state: "error", cancelled: true, errorText: "AI generation cancelled" });
      expect(log.lines()).toContainEqual(["Cancelling chat", { userId: alice.userId, chatId: chat.$jazz.id }]);
    }
    const count = chat.messages.length;
    expect(handleSubmit(submitArgs(chat, { fetch: backend.fetch })).result).toBe("ignored");
    expect(chat.messages.length).toBe(count);

    await retryChat({ chat, clerkUserId: alice.userId, workspaceId: alice.workspaceId, getUserToken: () => alice.token("qw-main"), backendUrl: "", fetch: backend.fetch, onError: () => {} });
    expect(backend.requests.map((r) => (r.body as { replyMessageId: string }).replyMessageId)).toEqual([replyId, replyId]);
    expect(chat).toMatchObject({ state: "pending", cancelled: false, errorText: "" });
    expect(chat.messages.length).toBe(count);
  }, 60_000);

  it("a chat in error without an assistant message offers no Retry", async () => {
    const chat = await freshChat();
    chat.$jazz.set("state", "error");
    expect(retryChat({ chat, clerkUserId: alice.userId, workspaceId: alice.workspaceId, getUserToken: async () => "t", backendUrl: "", onError: () => {} })).toBeNull();
  }, 30_000);

  it("without a token no request is sent, the chat goes to error so Retry is offered, and the send reports it", async () => {
    const chat = await freshChat();
    const backend = fakeBackend(202);
    const reported: unknown[] = [];
    const getUserToken = makeGetUserToken(async () => null);
    await handleSubmit(submitArgs(chat, { fetch: backend.fetch, getUserToken, onSendError: (e) => reported.push(e) })).done;
    expect(backend.requests).toEqual([]);
    expect(reported).toEqual([new Error("No token")]);
    expect(chat).toMatchObject({ state: "error", errorText: NO_TOKEN_ERROR_TEXT });
    await expect(runChat({ chat, replyMessageId: chat.messages.at(-2)!.$jazz.id, clerkUserId: alice.userId, workspaceId: alice.workspaceId, getUserToken, backendUrl: "" })).rejects.toThrow("No token");
  }, 60_000);

  it("a second Enter while the first send is being acknowledged starts no second run", async () => {
    const chat = await freshChat();
    const backend = fakeBackend(202);
    const first = handleSubmit(submitArgs(chat, { fetch: backend.fetch }));
    const second = handleSubmit(submitArgs(chat, { fetch: backend.fetch }));
    expect([first.result, second.result]).toEqual(["sent", "already-sending"]);
    await Promise.all([first.done, second.done]);
    expect(backend.requests).toHaveLength(1);
    expect([...chat.messages].map((m) => (m as { role?: string } | null)?.role)).toEqual(["user", "assistant", "user"]);
  }, 60_000);

  it("a submit before the chat is loaded is logged and ignored", () => {
    const log = logs();
    const args = { ...submitArgs({ $jazz: { id: "co_zNotYet" } } as never), chat: null };
    expect(handleSubmit(args).result).toBe("not-loaded");
    expect(log.lines()).toContainEqual(["Trying to submit chat message when chat not loaded", { chatId: "co_zNotYet", userId: alice.userId }]);
  });
});

describe("the draft rule and the active chat", () => {
  const owner = () => alice.chats.$jazz.owner;
  const chatWith = async (build: (list: ReturnType<typeof ChatMessageList.create>) => void) => {
    const chat = alice.actions.createChat({});
    const messages = ChatMessageList.create([], owner());
    build(messages);
    chat.$jazz.set("messages", messages);
    const loaded = await Chat.load(chat.$jazz.id, { loadAs: alice.account, resolve: draftResolve });
    if (!loaded.$isLoaded) throw new Error("not loaded");
    return loaded;
  };

  it.each([
    { name: "no message", build: () => {}, logs: ["Last chat message is not from user"] },
    { name: "an assistant message last", build: (m: ReturnType<typeof ChatMessageList.create>) => m.$jazz.push(alice.actions.newAiMessage()), logs: ["Last chat message is not from user"] },
    {
      name: "a user message without a text part",
      build: (m: ReturnType<typeof ChatMessageList.create>) =>
        m.$jazz.push(ChatMessage.create({ version: 1, deleted: false, messageId: "01X", role: "user", parts: ChatMessagePartList.create([], owner()) }, owner())),
      logs: ["Last chat message has no text part"],
    },
    { name: "a draft in place", build: (m: ReturnType<typeof ChatMessageList.create>) => m.$jazz.push(alice.actions.newHumanMessage({})), logs: [] },
  ])("$name: repaired once, then the draft's ids", async ({ build, logs: expected }) => {
    const log = logs();
    let chat = await chatWith(build);
    const repairs: string[] = [];
    let ids = repairDraft(chat, alice.actions);
    for (let i = 0; !ids && i < 3; i++) {
      repairs.push("repair");
      chat = (await Chat.load(chat.$jazz.id, { loadAs: alice.account, resolve: draftResolve })) as typeof chat;
      ids = repairDraft(chat, alice.actions);
    }
    expect(log.lines().map(([message]) => message)).toEqual(expected);
    expect(repairs).toHaveLength(expected.length);
    const last = chat.messages.at(-1) as unknown as { $jazz: { id: string }; role: string; parts: { $jazz: { id: string } }[] };
    expect(ids).toEqual({ messageId: last.$jazz.id, textPartId: last.parts[0]!.$jazz.id });
    expect(last.role).toBe("user");
  }, 30_000);

  it("a member without a chat gets exactly one, and the lookup then finds it", async () => {
    const carol = await env.chatter("carol@example.com");
    const empty = await env.memberChats(carol.account, carol.workspaceId, carol.userId);
    empty.$jazz.splice(0, empty.length);
    await carol.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    const args = { account: carol.account, workspaceId: carol.workspaceId, clerkUserId: carol.userId, actions: carol.actions };
    await expect(lookupActiveChatId({ ...args, actions: null })).rejects.toThrow("Chat actions not found");
    const created = await lookupActiveChatId(args);
    expect(await lookupActiveChatId(args)).toBe(created);
    expect([...empty.$jazz.raw.asArray()]).toEqual([created]);
  }, 60_000);

  it.each([
    { name: "no account", over: { account: null }, reason: "User Account not found" },
    { name: "an unknown workspace", over: { workspaceId: "co_zUnknownWorkspace1234" }, reason: "Workspace not found" },
    { name: "not a member", over: { clerkUserId: "user_nobody" }, reason: "User not found in workspace" },
  ])("the lookup fails with $reason for $name", async ({ over, reason }) => {
    const args = { account: alice.account, workspaceId: alice.workspaceId, clerkUserId: alice.userId, actions: alice.actions, ...over };
    await expect(lookupActiveChatId(args)).rejects.toThrow(reason);
  }, 30_000);
});
