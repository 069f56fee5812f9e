import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Chat, ChatMessageTextPart, QuendelAccount, QuendelProfile, QuendelWorkspace, type ChatList } from "@quendelworth/jazz-schema";
import { RUN_CHAT_PATH, workspaceChatActions, type RunChatData, type WorkspaceChatActions } from "@quendelworth/shared-model";
import type { ApiResponse } from "@quendelworth/utils";
import { createTRPCClient, httpBatchStreamLink } from "@trpc/client";
import { createWebSocketPeer } from "cojson-transport-ws";
import { Account, type co } from "jazz-tools";
import { TestJSCrypto } from "jazz-tools/testing";
import WebSocket from "ws";
import type { LanguageModelV3StreamPart } from "@ai-sdk/provider";
import { simulateReadableStream, type LanguageModel } from "ai";
import { MockLanguageModelV3 } from "ai/test";
import { createAgent, type AgentOptions } from "../src/backend/agent/index.ts";
import type { AppRouter } from "../src/backend/router.ts";
import { backendDbFile, openBackendStore } from "../src/backend/procedures/store.ts";
import { administeredMembers } from "../src/backend/procedures/workspaces.ts";
import { workerAccountFile } from "../src/backend/worker-account.ts";
import { startLocalCloud, type LocalCloud } from "../src/cloud.ts";
import { authCaller } from "./helpers.ts";

// A local cloud with people who sign up, own a workspace and chat in it, for the assistant's tests.

export type ChatPerson = {
  email: string;
  userId: string;
  account: Account;
  /** A token of the session: the default one, or a template's. */
  token: (template?: string) => Promise<string>;
  trpc: ReturnType<typeof createTRPCClient<AppRouter>>;
};
export type Chatter = ChatPerson & {
  workspaceId: string;
  chats: co.loaded<typeof ChatList>;
  actions: WorkspaceChatActions;
  chat: Awaited<ReturnType<typeof loadChat>>;
};
export type AgentCloud = Awaited<ReturnType<typeof startAgentCloud>>;

export async function startAgentCloud(prefix = "qw-agent-") {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const cloud: LocalCloud = await startLocalCloud({ dir, ports: { sync: 0, auth: 0, backend: 0, web: 0, errors: 0 }, testOutbox: true, print: () => {} });
  const worker = JSON.parse(fs.readFileSync(workerAccountFile(dir), "utf8")) as { accountID: string; accountSecret: string };
  const accounts: Account[] = [];
  const devices: { shutdownWorker(): Promise<void> }[] = [];

  const syncPeer = async () => {
    const ws = new WebSocket(cloud.endpoints.jazzHost, { ca: cloud.cert });
    await once(ws, "open");
    return createWebSocketPeer({ id: "upstream", role: "server", websocket: ws as unknown as Parameters<typeof createWebSocketPeer>[0]["websocket"] });
  };

  /** A node of its own for an account already known to the sync server, with a new session. */
  const session = async (accountID: string, accountSecret: string) => {
    const { startWorker } = await import("jazz-tools/worker");
    const trusting = class extends WebSocket {
      constructor(url: string | URL, protocols?: string | string[]) {
        super(url, protocols, { ca: cloud.cert });
      }
    };
    const started = await startWorker({ accountID, accountSecret, syncServer: cloud.endpoints.jazzHost, WebSocket: trusting as never, skipInboxLoad: true, asActiveAccount: false });
    return { account: started.worker as Account, stop: () => started.shutdownWorker() };
  };

  /** A second device of an account. */
  const device = async (account: Account) => {
    const agentSecret = (account.$jazz.localNode.getCurrentAgent() as unknown as { agentSecret: string }).agentSecret;
    const started = await session(account.$jazz.id, agentSecret);
    devices.push({ shutdownWorker: started.stop });
    return started.account;
  };

  const signUp = async (email: string): Promise<ChatPerson> => {
    const c = authCaller(cloud.endpoints.authUrl, cloud.cert);
    const id = (await c.call("POST", "/v1/client/sign_ups", { emailAddress: email, legalAccepted: true })).body.response.id;
    await c.call("POST", `/v1/client/sign_ups/${id}/prepare_verification`, { strategy: "email_code" });
    const code = cloud.outbox.filter((m) => m.to === email).at(-1)!.code;
    const done = await c.call("POST", `/v1/client/sign_ups/${id}/attempt_verification`, { strategy: "email_code", code });
    const sessionId = done.body.response.createdSessionId as string;
    const userId = done.body.response.createdUserId as string;
    await c.call("POST", `/v1/client/sessions/${sessionId}/touch`);
    const AccountClass = QuendelAccount.getCoValueClass() as unknown as typeof Account;
    const account = await AccountClass.create({ creationProps: { name: email }, crypto: await TestJSCrypto.create(), peers: [await syncPeer()] });
    accounts.push(account);
    // the account names its user, as the app does before its first backend call
    const profile = await QuendelProfile.load(account.$jazz.raw.get("profile") as string, { loadAs: account });
    if (!profile.$isLoaded) throw new Error("the profile did not load");
    profile.$jazz.set("clerkUserId", userId);
    await account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    await c.call("PATCH", "/v1/me", { unsafeMetadata: { jazzAccountID: account.$jazz.id, jazzAccountSecret: "sealerSecret_zNotRead" } });
    /** A token of the session: the default one, or a template's. */
    const token = async (template?: string) =>
      (await c.call("POST", `/v1/client/sessions/${sessionId}/tokens${template ? `/${template}` : ""}`)).body.jwt as string;
    const trpc = createTRPCClient<AppRouter>({
      links: [httpBatchStreamLink({ url: `${cloud.endpoints.backendUrl}/trpc`, headers: async () => ({ authorization: `Bearer ${await token()}` }) })],
    });
    return { email, userId, account, token, trpc };
  };

  /** The member's chat list in a workspace, as `account` sees it. */
  const memberChats = async (account: Account, workspaceId: string, clerkUserId: string) =>
    eventually(async () => {
      const ws = await QuendelWorkspace.load(workspaceId, { loadAs: account, resolve: { members: { $each: { chats: true, $onError: "catch" } } } });
      const member = ws.$isLoaded ? ws.members[clerkUserId] : null;
      if (!member?.$isLoaded) throw new Error("member record not there yet");
      return member.chats as co.loaded<typeof ChatList>;
    });

  /** A person with a workspace of their own and one chat in it. */
  const chatter = async (email: string): Promise<Chatter> => {
    const person = await signUp(email);
    const workspaceId = await person.trpc.createWorkspace.mutate({ name: `${email}'s notes`, clerkId: person.userId });
    const chats = await memberChats(person.account, workspaceId, person.userId);
    const actions = workspaceChatActions({ workspaceId, clerkUserId: person.userId, chats });
    const chat = actions.createChat({});
    await chat.$jazz.waitForSync({ timeout: 10_000 });
    return { ...person, workspaceId, chats, actions, chat: await loadChat(person.account, chat.$jazz.id) };
  };

  const runChat = async (token: string | null, body: unknown) => {
    const response = await fetch(`${cloud.endpoints.backendUrl}${RUN_CHAT_PATH}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
      body: JSON.stringify(body),
    });
    return { status: response.status, body: (await response.json()) as ApiResponse<RunChatData> };
  };

  /** An agent beside the backend's, on its own session of the backend's account, with a model of the test's. */
  /** The backend's account on a session of its own, with the backend's own table. */
  const backendView = async () => {
    const started = await session(worker.accountID, worker.accountSecret);
    const store = openBackendStore(backendDbFile(dir));
    const membersOf: AgentOptions["membersOf"] = (w, id) => administeredMembers(store, w, id);
    const stops: (() => Promise<unknown>)[] = [];
    devices.push({ shutdownWorker: async () => (await Promise.all(stops.map((s) => s())), await started.stop(), store.close()) });
    return { account: started.account, store, membersOf, onStop: (stop: () => Promise<unknown>) => stops.push(stop) };
  };

  /** The agent, with `account`: its own node's session, which holds what it wrote before the sync server has it. */
  const agentWith = async (model: LanguageModel, options: Partial<AgentOptions> = {}) => {
    const view = await backendView();
    const agent = createAgent({ account: async () => view.account, membersOf: view.membersOf, settings: {}, webContent: {}, model, ...options });
    view.onStop(() => agent.close());
    return Object.assign(agent, { account: view.account });
  };

  /** One turn through the backend's endpoint: the reply's parts and the chat once it has left "pending" and "ai". */
  const turn = async (person: Chatter, text: string) => {
    const { replyMessageId } = await prepareTurn(person, text);
    const answer = await runChat(await person.token("qw-main"), { chatId: person.chat.$jazz.id, workspaceId: person.workspaceId, replyMessageId });
    if (answer.status !== 202) throw new Error(`runChat answered ${answer.status}: ${answer.body.error?.message}`);
    const chat = await settled(person.account, person.chat.$jazz.id);
    return { replyMessageId, chat, parts: await replyParts(person.account, replyMessageId) };
  };

  return {
    cloud,
    dir,
    worker,
    agentWith,
    backendView,
    turn,
    signUp,
    chatter,
    device,
    memberChats,
    runChat,
    async stop() {
      for (const d of devices) await d.shutdownWorker().catch(() => {});
      for (const account of accounts) await account.$jazz.localNode.gracefulShutdown();
      await cloud.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

export const chatResolve = { config: true, messages: { $each: { parts: { $each: { text: true, $onError: "catch" } } } } } as const;

export const loadChat = async (account: Account, chatId: string) =>
  eventually(async () => {
    const chat = await Chat.load(chatId, { loadAs: account, resolve: { messages: { $each: { parts: true } }, config: true } });
    if (!chat.$isLoaded) throw new Error(`chat is ${chat.$jazz.loadingState}`);
    return chat;
  });

/** Writes the draft's text, appends the reply and a fresh draft, and marks the chat pending, as the app's send does. */
export async function prepareTurn(person: Chatter, text: string) {
  const chat = await loadChat(person.account, person.chat.$jazz.id);
  const draft = chat.messages.at(-1)!;
  const part = await ChatMessageTextPart.load(draft.parts[0]!.$jazz.id, { loadAs: person.account, resolve: { text: true } });
  if (!part.$isLoaded) throw new Error("draft text not loaded");
  part.text.$jazz.applyDiff(text);
  const reply = person.actions.newAiMessage();
  chat.messages.$jazz.push(reply, person.actions.newHumanMessage({}));
  chat.$jazz.set("cancelled", false);
  chat.$jazz.set("errorText", "");
  chat.$jazz.set("state", "pending");
  await person.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
  return { chat, replyMessageId: reply.$jazz.id };
}

/** The chat once its turn is over: state "human" or "error". */
export const settled = (account: Account, chatId: string) =>
  eventually(async () => {
    const chat = await loadChat(account, chatId);
    if (chat.state !== "human" && chat.state !== "error") throw new Error(`chat is still ${chat.state}`);
    return chat;
  }, 30_000);

export const eventually = async <T>(check: () => Promise<T>, ms = 15_000): Promise<T> => {
  const deadline = Date.now() + ms;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((r) => setTimeout(r, 50));
    }
  }
};

/** The reply as plain data: each part's type, state, text and parsed input and output. */
export type StoredPart = { type: string; typeName?: string; state?: string; text?: string; input?: any; output?: any; errorText?: string };

export async function replyParts(account: Account, replyMessageId: string): Promise<StoredPart[]> {
  const { ChatMessage, ChatMessageToolUIPart } = await import("@quendelworth/jazz-schema");
  const message = await ChatMessage.load(replyMessageId, { loadAs: account, resolve: { parts: { $each: { text: true, $onError: "catch" } } } });
  if (!message.$isLoaded) throw new Error("reply not loaded");
  const out: StoredPart[] = [];
  for (const part of message.parts as unknown as Iterable<{ $isLoaded: boolean; type: string; $jazz: { id: string }; text?: { toString(): string }; state?: string; typeName?: string; errorText?: string }>) {
    if (!part?.$isLoaded) continue;
    if (part.type === "tool") {
      const tool = await ChatMessageToolUIPart.load(part.$jazz.id, { loadAs: account, resolve: { inputV2: { $onError: "catch" }, outputV2: { $onError: "catch" } } });
      if (!tool.$isLoaded) continue;
      const parse = (t: unknown) => (t && (t as { $isLoaded?: boolean }).$isLoaded ? JSON.parse(String(t)) : undefined);
      out.push({ type: "tool", typeName: tool.typeName, state: tool.state, input: parse(tool.inputV2), output: parse(tool.outputV2), errorText: tool.errorText });
    } else {
      out.push({ type: part.type, ...(part.state ? { state: part.state } : {}), ...(part.type === "text" ? { text: String(part.text) } : {}) });
    }
  }
  return out;
}

/**
 * The reply's tool parts once `account`'s replica holds the run's last writes: the chat settled and
 * every tool part final, with its output when it has one (the agent's end comes before they arrive).
 */
export async function finalToolParts(account: Account, chatId: string, replyMessageId: string): Promise<StoredPart[]> {
  await settled(account, chatId);
  return eventually(async () => {
    const tools = (await replyParts(account, replyMessageId)).filter((p) => p.type === "tool");
    if (tools.some((t) => t.state !== "output-error" && (t.state !== "output-available" || t.output === undefined)))
      throw new Error(`tool parts not final yet: ${JSON.stringify(tools.map((t) => t.state))}`);
    return tools;
  });
}

// ---- a scripted model: one list of stream parts per step ----

const usage = { inputTokens: { total: 1, noCache: 1, cacheRead: 0, cacheWrite: 0 }, outputTokens: { total: 1, text: 1, reasoning: 0 } };
export const finish = (unified: "stop" | "tool-calls"): LanguageModelV3StreamPart => ({ type: "finish", finishReason: { unified, raw: undefined }, usage });
export const callStep = (...calls: [string, unknown][]): LanguageModelV3StreamPart[] => [
  ...calls.flatMap(([toolName, input], i): LanguageModelV3StreamPart[] => {
    const id = `call-${toolName}-${i}`;
    return [
      { type: "tool-input-start", id, toolName },
      { type: "tool-input-delta", id, delta: JSON.stringify(input) },
      { type: "tool-input-end", id },
      { type: "tool-call", toolCallId: id, toolName, input: JSON.stringify(input) },
    ];
  }),
  finish("tool-calls"),
];
export const textStep = (...pieces: string[]): LanguageModelV3StreamPart[] => [
  { type: "text-start", id: "t" },
  ...pieces.map((delta): LanguageModelV3StreamPart => ({ type: "text-delta", id: "t", delta })),
  { type: "text-end", id: "t" },
  finish("stop"),
];

/** A model that plays one list of stream parts per step, `delayMs` apart. */
export const scripted = (steps: LanguageModelV3StreamPart[][], delayMs: number | null = null) => {
  let step = 0;
  return new MockLanguageModelV3({
    doStream: async () => ({ stream: simulateReadableStream({ chunks: steps[Math.min(step++, steps.length - 1)]!, chunkDelayInMs: delayMs, initialDelayInMs: null }) }),
  });
};

