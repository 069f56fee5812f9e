// @vitest-environment node
import { Chat, ChatMessage, ChatMessageList, ChatMessagePartList } from "@quendelworth/jazz-schema";
import type { Account } from "jazz-tools";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { eventually, loadChat, settled, startAgentCloud, type AgentCloud, type Chatter } from "../../../platform/services/test/agent-fixture";
import { logger } from "@/logging";
import {
  draftResolve,
  handleSubmit,
  limitPending,
  lookupActiveChatId,
  NO_TOKEN_ERROR_TEXT,
  SEND_FAILED_TEXT,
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

/** A fetch that records the run requests and answers with `status`; "silent" never answers. */
const fakeBackend = (status: number | "down" | "silent") => {
  const requests: { url: string; body: unknown; headers: Record<string, string> }[] = [];
  const doFetch = (async (url: string, init: RequestInit) => {
    requests.push({ url, body: JSON.parse(String(init.body)), headers: init.headers as Record<string, string> });
    if (status === "down") throw new TypeError("fetch failed");
    if (status === "silent") return new Promise((_, reject) => init.signal?.addEventListener("abort", () => reject(init.signal!.reason)));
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

  type Outcome = { state: string; errorText: string; cancelled: boolean };
  type Case = {
    name: string;
    /** What the backend answers the run request with. */
    backend?: number | "down" | "silent";
    /** The chat's state before the submit (after an earlier send when `sent`). */
    before?: { sent?: boolean; state?: "pending" | "ai" | "error" };
    act: (chat: TurnChat, args: SubmitArgs) => Promise<unknown>;
    outcome: Outcome;
    /** Roles of the messages at the end. */
    roles: string[];
    /** How many run requests the action sent, each naming the one assistant message. */
    requests: number;
    log?: [string, Record<string, unknown>];
    reported?: string;
  };

  const submit = async (_chat: TurnChat, args: SubmitArgs) => handleSubmit(args).done;
  const retry = async (chat: TurnChat, { clerkUserId, workspaceId, getUserToken, backendUrl, fetch, onSendError }: SubmitArgs) =>
    retryChat({ chat, clerkUserId, workspaceId, getUserToken, backendUrl, fetch, onError: onSendError });
  const pending: Outcome = { state: "pending", errorText: "", cancelled: false };
  const failed: Outcome = { state: "error", errorText: "", cancelled: false };
  const stopped: Outcome = { state: "error", errorText: "AI generation cancelled", cancelled: true };
  const sentRoles = ["user", "assistant", "user"];

  const cases: Case[] = [
    { name: "an empty draft is sent like any other", act: submit, outcome: pending, roles: sentRoles, requests: 1, log: ["Submitting chat message to AI", { messageLength: 0 }] },
    { name: "a 500 answer leaves the chat in error", backend: 500, act: submit, outcome: failed, roles: sentRoles, requests: 1, log: ["Server error when triggering chat", { errorStatus: 500 }] },
    { name: "a refusal leaves the chat in error", backend: 403, act: submit, outcome: failed, roles: sentRoles, requests: 1, log: ["Server error when triggering chat", { errorStatus: 403 }] },
    { name: "no answer leaves the chat in error", backend: "down", act: submit, outcome: failed, roles: sentRoles, requests: 1, log: ["Failed to trigger chat", {}] },
    { name: "stop while pending", before: { sent: true, state: "pending" }, act: submit, outcome: stopped, roles: sentRoles, requests: 0, log: ["Cancelling chat", {}] },
    { name: "stop while ai", before: { sent: true, state: "ai" }, act: submit, outcome: stopped, roles: sentRoles, requests: 0, log: ["Cancelling chat", {}] },
    { name: "Enter in error changes nothing", before: { sent: true, state: "error" }, act: submit, outcome: failed, roles: sentRoles, requests: 0 },
    { name: "Retry names the same reply message and clears the error", before: { sent: true, state: "error" }, act: retry, outcome: pending, roles: sentRoles, requests: 1 },
    {
      name: "no token: no request, the chat in error so Retry is offered, the send reported",
      act: (chat, args) => submit(chat, { ...args, getUserToken: makeGetUserToken(async () => null) }),
      outcome: { state: "error", errorText: NO_TOKEN_ERROR_TEXT, cancelled: false },
      roles: sentRoles,
      requests: 0,
      reported: "No token",
    },
    {
      name: "a token that never comes: after the wait the chat is in error with Retry, nothing sent, the send reported",
      act: (chat, args) => submit(chat, { ...args, getUserToken: () => new Promise<string>(() => {}), waitMs: 300 }),
      outcome: { state: "error", errorText: SEND_FAILED_TEXT, cancelled: false },
      roles: sentRoles,
      requests: 0,
      reported: SEND_FAILED_TEXT,
    },
    {
      name: "a backend that never answers: after the wait the chat is in error with Retry, the send reported",
      backend: "silent",
      act: (chat, args) => submit(chat, { ...args, waitMs: 300 }),
      outcome: { state: "error", errorText: SEND_FAILED_TEXT, cancelled: false },
      roles: sentRoles,
      requests: 1,
      reported: SEND_FAILED_TEXT,
    },
    {
      name: "a second Enter while the first send is acknowledged starts no second run",
      act: (chat, args) => Promise.all([submit(chat, args), submit(chat, args)]),
      outcome: pending,
      roles: sentRoles,
      requests: 1,
    },
  ];

  it.each(cases)("$name", async ({ backend = 202, before, act, outcome, roles, requests, log, reported }) => {
    const chat = await freshChat();
    const server = fakeBackend(backend);
    const errors: string[] = [];
    const args = submitArgs(chat, { fetch: server.fetch, onSendError: (e) => errors.push((e as Error).message) });
    if (before?.sent) await handleSubmit(submitArgs(chat, { fetch: fakeBackend(202).fetch })).done;
    if (before?.state) chat.$jazz.set("state", before.state);
    const said = logs();
    await act(chat, args);

    expect({ state: chat.state, errorText: chat.errorText, cancelled: chat.cancelled }).toEqual(outcome);
    // the member's other device sees the same
    await eventually(async () => {
      const there = await loadChat(aliceLaptop, chat.$jazz.id);
      expect({ state: there.state, errorText: there.errorText, cancelled: there.cancelled }).toEqual(outcome);
    });
    const messages = await messagesOf(aliceLaptop, chat.$jazz.id);
    expect(messages.map((m) => m.role)).toEqual(roles);
    expect(messages[1]!.parts).toEqual([]);
    const replyId = (chat.messages.at(1) as unknown as { $jazz: { id: string } }).$jazz.id;
    expect(server.requests).toHaveLength(requests);
    for (const request of server.requests) {
      expect(request).toEqual({
        url: `${env.cloud.endpoints.backendUrl}/rpc/runChat`,
        body: { chatId: chat.$jazz.id, workspaceId: alice.workspaceId, replyMessageId: replyId },
        headers: { Authorization: expect.stringMatching(/^Bearer ey/), "Content-Type": "application/json" },
      });
      expect(Object.keys(request.body as object)).toEqual(["chatId", "workspaceId", "replyMessageId"]);
    }
    if (log) expect(said.lines()).toContainEqual([log[0], expect.objectContaining(log[1])]);
    expect(errors).toEqual(reported ? [reported] : []);
  }, 60_000);

  it("a send given up is sent again by Retry once the service answers", async () => {
    const chat = await freshChat();
    await handleSubmit(submitArgs(chat, { fetch: fakeBackend("silent").fetch, waitMs: 300 })).done;
    expect({ state: chat.state, errorText: chat.errorText }).toEqual({ state: "error", errorText: SEND_FAILED_TEXT });
    // the real backend answers the Retry
    await retryChat({ chat, clerkUserId: alice.userId, workspaceId: alice.workspaceId, getUserToken: () => alice.token("qw-main"), backendUrl: env.cloud.endpoints.backendUrl, onError: () => {} });
    expect((await settled(aliceLaptop, chat.$jazz.id)).state).toBe("human");
  }, 60_000);

  it.each([
    { name: "nobody takes it up", then: null, outcome: { state: "error", errorText: SEND_FAILED_TEXT } },
    { name: "the agent takes it up in time", then: "ai" as const, outcome: { state: "ai", errorText: "" } },
  ])("a chat left pending past the limit is given up, unless $name", async ({ then, outcome }) => {
    const chat = await freshChat();
    chat.$jazz.set("state", "pending");
    const stopWatching = limitPending(chat, 200);
    if (then) chat.$jazz.set("state", then);
    await eventually(async () => {
      const there = await loadChat(aliceLaptop, chat.$jazz.id);
      expect({ state: there.state, errorText: there.errorText }).toEqual(then ? outcome : { state: "error", errorText: SEND_FAILED_TEXT });
    });
    stopWatching();
    expect({ state: chat.state, errorText: chat.errorText }).toEqual(outcome);
  }, 30_000);

  it("a chat in error without an assistant message offers no Retry", async () => {
    const chat = await freshChat();
    chat.$jazz.set("state", "error");
    expect(retryChat({ chat, clerkUserId: alice.userId, workspaceId: alice.workspaceId, getUserToken: async () => "t", backendUrl: "", onError: () => {} })).toBeNull();
  }, 30_000);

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
