import { Chat, ChatMessage, QuendelWorkspace, type ChatList } from "@quendelworth/jazz-schema";
import { RUN_CHAT_PATH, type RunChatBody, type WorkspaceChatActions } from "@quendelworth/shared-model";
import type { Account, co } from "jazz-tools";
import { loadArrived } from "@/lib/workspace/load-workspace";
import { logger } from "@/logging";

// The turn protocol of a chat: which chat is active, the draft rule, send, run, stop and Retry.
// Plain functions over loaded records, so the hooks stay thin and every step can be run in a test.

/** A chat with its message list loaded (messages may still be loading). */
export type TurnChat = co.loaded<typeof Chat, { messages: true }>;

/** Supplies a token of the template "qw-main"; rejects with "No token" when there is none. */
export type GetUserToken = () => Promise<string>;

export type RunChatArgs = {
  chat: TurnChat;
  replyMessageId: string;
  clerkUserId: string;
  workspaceId: string;
  getUserToken: GetUserToken;
  /** Base address of the backend service; the build's address when absent. */
  backendUrl: string;
  fetch?: typeof fetch;
};

/** How long a wait for the sync service may take before it counts as failed. */
export const SYNC_WAIT_MS = 30_000;

/** Shown in the error alert when no token could be had for a turn. */
export const NO_TOKEN_ERROR_TEXT = "Could not sign the request to the assistant. Check that you are signed in, then press Retry.";

/** How long a run may take to reach the service (token, sync and request) before it counts as not sent. */
export const SEND_WAIT_MS = 20_000;
/** How long a chat may stay "pending" (sent, not taken up) before it is given up. */
export const PENDING_LIMIT_MS = 60_000;
/** The error of a turn that did not reach the service, or that nobody took up. */
export const SEND_FAILED_TEXT = "Failed to send chat";

/** Puts a turn that did not get through into "error", where Retry is offered. */
const sendFailed = (chat: TurnChat) => {
  chat.$jazz.set("errorText", SEND_FAILED_TEXT);
  chat.$jazz.set("state", "error");
};

/** Sends the run request and records its failure in the chat; `signal` gives it up. */
export async function runChatCallCf(
  { chat, replyMessageId, clerkUserId, workspaceId, getUserToken, backendUrl, fetch: doFetch = fetch }: RunChatArgs,
  signal?: AbortSignal,
) {
  // outside the request's failure handling: a missing token goes to the caller
  const token = await getUserToken();
  // a send given up while the token was on its way sends nothing
  signal?.throwIfAborted();
  const chatId = chat.$jazz.id;
  const context = { chatId, workspaceId, clerkUserId, replyMessageId };
  let response: Response;
  try {
    const body: RunChatBody = { chatId, workspaceId, replyMessageId };
    response = await doFetch(`${backendUrl}${RUN_CHAT_PATH}`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify(body),
      ...(signal ? { signal } : {}),
    });
  } catch (error) {
    if (signal?.aborted) throw signal.reason;
    chat.$jazz.set("state", "error");
    logger().error("Failed to trigger chat", { ...context, error });
    return;
  }
  if (response.status < 200 || response.status > 299) {
    chat.$jazz.set("state", "error");
    logger().error("Server error when triggering chat", { ...context, errorStatus: response.status });
  }
}

/**
 * Starts a run: clears the stop mark and the error, sets "pending", waits for the sync
 * service, then triggers the backend. Fails when no token can be had, a sync wait fails or
 * the whole of it takes longer than `waitMs`; the chat is then put in "error", so Retry is
 * offered, and nothing is left in "pending".
 */
export async function runChat(args: RunChatArgs & { waitMs?: number }) {
  const { chat, waitMs = SEND_WAIT_MS } = args;
  chat.$jazz.set("cancelled", false);
  chat.$jazz.set("errorText", "");
  chat.$jazz.set("state", "pending");
  const giveUp = new AbortController();
  const timer = setTimeout(() => giveUp.abort(new Error(SEND_FAILED_TEXT)), waitMs);
  const given = new Promise<never>((_, reject) => giveUp.signal.addEventListener("abort", () => reject(giveUp.signal.reason), { once: true }));
  let synced = false;
  try {
    await Promise.race([chat.$jazz.waitForSync({ timeout: Math.min(SYNC_WAIT_MS, waitMs) }), given]);
    synced = true;
    await Promise.race([runChatCallCf(args, giveUp.signal), given]);
  } catch (error) {
    // only this run's own "pending" is given up: a stop or another device may have moved on
    if (chat.state === "pending") {
      if (synced && !giveUp.signal.aborted) {
        // without a token no request was sent
        chat.$jazz.set("errorText", NO_TOKEN_ERROR_TEXT);
        chat.$jazz.set("state", "error");
      } else {
        sendFailed(chat);
      }
    }
    throw error;
  } finally {
    clearTimeout(timer);
    given.catch(() => {});
    if (!giveUp.signal.aborted) giveUp.abort();
  }
}

/**
 * Gives up a turn that stays "pending" for `limitMs` from now: nobody took it up. Returns the
 * function that stops watching (the state changed, or the chat is no longer shown).
 */
export function limitPending(chat: TurnChat, limitMs = PENDING_LIMIT_MS): () => void {
  if (chat.state !== "pending") return () => {};
  const timer = setTimeout(() => {
    if (chat.state !== "pending") return;
    logger().warn("Chat stayed pending, giving up", { chatId: chat.$jazz.id });
    sendFailed(chat);
  }, limitMs);
  return () => clearTimeout(timer);
}

/** Marks the running turn as stopped, in this order: `cancelled`, `errorText`, `state`. */
export async function cancelChat({ chat }: { chat: TurnChat }) {
  chat.$jazz.set("cancelled", true);
  chat.$jazz.set("errorText", "AI generation cancelled");
  chat.$jazz.set("state", "error");
  await chat.$jazz.waitForSync({ timeout: SYNC_WAIT_MS });
}

/** The last message of the chat whose role is "assistant", searched from the end. */
export function lastAssistantMessage(chat: TurnChat): co.loaded<typeof ChatMessage> | null {
  for (let i = chat.messages.length - 1; i >= 0; i--) {
    const message = chat.messages[i];
    if (message?.$isLoaded && message.role === "assistant") return message;
  }
  return null;
}

// Chats whose send is between its append and the "pending" of its run: a second submit
// in that window would append a second reply and start a second run.
const sending = new Set<string>();

export type SubmitArgs = {
  chat: TurnChat | null | undefined;
  chatId: string | undefined;
  actions: WorkspaceChatActions | null | undefined;
  clerkUserId: string;
  workspaceId: string;
  getUserToken: GetUserToken;
  backendUrl: string;
  /** The draft's text length in UTF-16 code units, 0 when it is not loaded. */
  messageLength: number;
  /** Reports a failure of the background part of a send ("Failed to send chat"). */
  onSendError: (error: unknown) => void;
  fetch?: typeof fetch;
  /** How long the run may take to reach the service; `SEND_WAIT_MS` when absent. */
  waitMs?: number;
};

export type SubmitResult = "not-loaded" | "sent" | "already-sending" | "stopped" | "ignored";

/**
 * The input's submit handler: send in "human", stop in "pending" and "ai", nothing in
 * "error". Returns once the messages are appended (or the stop is written); the rest of a
 * send runs in the background. `done` settles when that background work is over.
 */
export function handleSubmit(args: SubmitArgs): { result: SubmitResult; done: Promise<void> } {
  const { chat, actions, clerkUserId } = args;
  if (!chat || !actions) {
    logger().error("Trying to submit chat message when chat not loaded", { chatId: args.chatId, userId: clerkUserId });
    return { result: "not-loaded", done: Promise.resolve() };
  }
  const chatId = chat.$jazz.id;
  switch (chat.state) {
    case "human":
      return sendChat({ ...args, chat, actions });
    case "pending":
    case "ai": {
      logger().info("Cancelling chat", { userId: clerkUserId, chatId });
      const done = cancelChat({ chat }).catch((error: unknown) => logger().error("Failed to cancel chat", { chatId, error }));
      return { result: "stopped", done };
    }
    default:
      return { result: "ignored", done: Promise.resolve() };
  }
}

function sendChat(args: SubmitArgs & { chat: TurnChat; actions: WorkspaceChatActions }): { result: SubmitResult; done: Promise<void> } {
  const { chat, actions, clerkUserId, workspaceId } = args;
  const chatId = chat.$jazz.id;
  if (sending.has(chatId)) {
    logger().warn("Chat message is still being sent", { chatId, userId: clerkUserId });
    return { result: "already-sending", done: Promise.resolve() };
  }
  logger().info("Submitting chat message to AI", { chatId, userId: clerkUserId, messageLength: args.messageLength });
  const reply = actions.newAiMessage();
  const draft = actions.newHumanMessage({});
  chat.messages.$jazz.push(reply, draft);
  sending.add(chatId);
  const done = (async () => {
    try {
      await Promise.all([reply.$jazz.waitForSync({ timeout: SYNC_WAIT_MS }), draft.$jazz.waitForSync({ timeout: SYNC_WAIT_MS })]);
    } catch (error) {
      // the messages did not reach the service: the turn is over, and Retry sends it again
      sendFailed(chat);
      throw error;
    } finally {
      sending.delete(chatId);
    }
    await runChat({
      chat,
      replyMessageId: reply.$jazz.id,
      clerkUserId,
      workspaceId,
      getUserToken: args.getUserToken,
      backendUrl: args.backendUrl,
      fetch: args.fetch,
      ...(args.waitMs ? { waitMs: args.waitMs } : {}),
    });
  })().catch(args.onSendError);
  return { result: "sent", done };
}

/**
 * Retry: `runChat` on the last assistant message. Null when the chat has none (the
 * alert then says "Try again with new chat").
 */
export function retryChat(
  args: Omit<RunChatArgs, "replyMessageId"> & { onError: (error: unknown) => void },
): Promise<void> | null {
  const reply = lastAssistantMessage(args.chat);
  if (!reply) return null;
  const { onError, ...run } = args;
  return runChat({ ...run, replyMessageId: reply.$jazz.id }).catch(onError);
}

// ---- the draft rule ----

/** A chat with every message and part loaded, as the draft repair reads it. */
export const draftResolve = { messages: { $each: { parts: { $each: { $onError: "catch" } }, $onError: "catch" } } } as const;
export type DraftChat = co.loaded<typeof Chat, typeof draftResolve>;

export type DraftIds = { messageId: string; textPartId: string };

/**
 * The draft's record ids, or null after appending what was missing (the change runs the
 * repair again): a user message at the end, a text part in it.
 */
export function repairDraft(chat: DraftChat, actions: WorkspaceChatActions): DraftIds | null {
  const chatId = chat.$jazz.id;
  const last = chat.messages.at(-1);
  if (!last?.$isLoaded || last.role === "assistant") {
    logger().error("Last chat message is not from user", { chatId });
    chat.messages.$jazz.push(actions.newHumanMessage({}));
    return null;
  }
  const textPart = [...last.parts].find((part) => part?.$isLoaded && part.type === "text");
  // a part not loaded yet has no type to look at; only a loaded text part counts
  if (!textPart?.$isLoaded) {
    logger().error("Last chat message has no text part", { chatId, messageId: last.$jazz.id });
    last.parts.$jazz.push(actions.newTextPart({}) as never);
    return null;
  }
  return { messageId: last.$jazz.id, textPartId: textPart.$jazz.id };
}

// ---- the active chat ----

export type ActiveChatLookup = {
  account: Account | null | undefined;
  workspaceId: string;
  clerkUserId: string;
  actions: WorkspaceChatActions | null | undefined;
};

/** The member's newest chat, or a new one when the member has none. */
export async function lookupActiveChatId({ account, workspaceId, clerkUserId, actions }: ActiveChatLookup): Promise<string> {
  if (!account) throw new Error("User Account not found");
  const notLoaded = { $isLoaded: false as const };
  const shallow = () => QuendelWorkspace.load(workspaceId, { loadAs: account });
  // the member record and its chat list may arrive after the workspace itself
  const member = await loadArrived(async () => {
    const workspace = await QuendelWorkspace.load(workspaceId, {
      loadAs: account,
      resolve: { members: { $each: { $onError: "catch" } } },
    });
    const found = workspace.$isLoaded ? workspace.members[clerkUserId] : undefined;
    if (!found?.$isLoaded) return notLoaded;
    return found.$jazz.ensureLoaded({ resolve: { chats: true } }).catch(() => notLoaded);
  }, shallow);
  if (!member.$isLoaded) throw new Error((await shallow()).$isLoaded ? "User not found in workspace" : "Workspace not found");
  const { chats } = member;
  const first = (chats as co.loaded<typeof ChatList>).$jazz.raw.asArray()[0] as string | undefined;
  if (first) return first;
  if (!actions) throw new Error("Chat actions not found");
  return actions.createChat({}).$jazz.id;
}
