import { Chat, ChatMessage } from "@quendelworth/jazz-schema";
import { jazzChatMessageToAISDKUIMessage, NOTES_HOST, type QwObject, type UIMessageLike } from "@quendelworth/shared-model";
import { APICallError, convertToModelMessages, RetryError, stepCountIs, streamText, type LanguageModel, type UIMessage } from "ai";
import type { Account, co } from "jazz-tools";
import type { AiSettings } from "../../settings.ts";
import type { WebContentOptions } from "../web-content.ts";
import { EndpointSilent } from "./model.ts";
import { ReplyWriter, TEXT_FLUSH_MS } from "./reply-writer.ts";
import { AgentScope, idsIn, ownerGroupOf, type ScopeIds } from "./scope.ts";
import { agentTools, CANCELLED_TEXT } from "./tools.ts";

export type RunDeps = {
  worker: Account;
  model: LanguageModel;
  settings: AiSettings;
  webContent: WebContentOptions;
  log: (line: string) => void;
  flushMs?: number;
  /** Steps (model calls) a turn may take before it must answer. */
  maxSteps?: number;
  fetch?: typeof fetch;
};

export type RunTurn = { replyMessageId: string; scope: ScopeIds };

export type RunOutcome = { end: "done" | "cancelled" | "error" | "superseded"; writes: number; characters: number; errorText?: string };

/** Why a run's signal aborted: a newer run of the chat, or the backend shutting down. */
export type StopReason = "superseded" | "shutdown";

type RunChat = co.loaded<typeof Chat, { config: true; messages: true }>;

/** A field of the chat as it stands now (the loaded value may predate the latest edit). */
const now = (chat: RunChat, key: "cancelled" | "state" | "errorText") => (chat.$jazz.raw as unknown as { get(key: string): unknown }).get(key);

/** Messages before the reply that a model is given; older ones are left out. */
export const CONVERSATION_MESSAGES = 40;

/** How long a turn waits for a stop mark of an earlier turn to be cleared before it gives up. */
const CLEARED_MS = 2_000;

const MAX_STEPS = 8;

export const INTERRUPTED_TEXT = "The assistant was interrupted because the backend stopped. Press Retry to ask again.";
export const MISSING_REPLY_TEXT = "The assistant's reply message is no longer in this chat. Send your message again.";
export const BROKE_OFF_TEXT = "The assistant stopped unexpectedly. Press Retry to try again.";

const systemPrompt = (workspaceId: string, now: Date) =>
  [
    "You are the assistant of a work journal. You help one member of a workspace with their notes, todo items, tags and collections, and with the web.",
    `The workspace's id is ${workspaceId}; its objects are referred to by canonical URLs of the form https://${NOTES_HOST}/ws/${workspaceId}/{kind}/{id}.`,
    "Use the tools to look things up instead of guessing, and write links to objects as markdown links [Title](URL) with the URL exactly as a tool returned it.",
    "Answer in markdown, short and to the point.",
    `Today is ${now.toISOString().slice(0, 10)}.`,
  ].join("\n");

/**
 * The stored conversation before the reply (its last messages), in the form the model is given.
 * The turn's own user message goes in as sent, empty or not.
 */
async function conversation(scope: AgentScope, chat: RunChat, replyMessageId: string): Promise<UIMessage[]> {
  const ids = idsIn(chat.messages);
  const replyAt = ids.indexOf(replyMessageId);
  const wanted = ids.slice(Math.max(0, replyAt - CONVERSATION_MESSAGES), replyAt);
  const stored = await Promise.all(
    wanted.map(async (id) => {
      const message = await scope.message(id);
      return message ? jazzChatMessageToAISDKUIMessage(message) : null;
    }),
  );
  const messages: UIMessageLike[] = [];
  for (const [index, converted] of stored.entries()) {
    if (!converted) continue;
    const turnMessage = index === stored.length - 1 && converted.role === "user";
    // only what a model can take back: text, and tool calls that finished
    const parts = converted.parts.filter(
      (part) =>
        (part.type === "text" && part.text.trim() !== "") ||
        part.type === "step-start" ||
        (part.type.startsWith("tool-") && "state" in part && (part.state === "output-available" || part.state === "output-error")),
    );
    if (parts.some((part) => part.type !== "step-start")) messages.push({ ...converted, parts });
    else if (turnMessage) messages.push({ ...converted, parts: [{ type: "text", text: "" }] });
  }
  // the turn's own message stands last, also when it could not be read: never an earlier request in its place
  if (messages.at(-1)?.role !== "user") messages.push({ id: `turn-${replyMessageId}`, role: "user", parts: [{ type: "text", text: "" }] });
  return messages as unknown as UIMessage[];
}

/** The message of an error of any shape: an Error, a text, or an object carrying a message. */
export function messageOf(error: unknown, depth = 0): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (error && typeof error === "object" && depth < 3) {
    const { message, error: inner } = error as { message?: unknown; error?: unknown };
    if (typeof message === "string" && message.trim()) return message;
    if (inner !== undefined) return messageOf(inner, depth + 1);
  }
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

/** A detail ready to stand inside a sentence: trimmed, without its own closing punctuation. */
const clause = (text: string) => text.trim().replace(/[\s.!?…:;,]+$/u, "") || "no reason given";

/** The endpoint's silence behind the wrappers of the framework (retries, response handling), if that is what failed. */
const silenceIn = (error: unknown): EndpointSilent | null => {
  let current = error;
  for (let depth = 0; depth < 6 && current; depth++) {
    if (current instanceof EndpointSilent) return current;
    current = RetryError.isInstance(current) ? current.lastError : (current as { cause?: unknown }).cause;
  }
  return null;
};

export function describeFailure(error: unknown, settings: AiSettings) {
  // the framework's retries wrap the last failure
  const last = silenceIn(error) ?? (RetryError.isInstance(error) ? error.lastError : error);
  if (last instanceof EndpointSilent) {
    return `The model endpoint ${last.endpoint} sent nothing for ${last.seconds} s. Check that it is running and not overloaded (the wait is QW_AI_IDLE_SECONDS), then press Retry.`;
  }
  const detail = clause(messageOf(last));
  if (settings.baseUrl && (APICallError.isInstance(last) || RetryError.isInstance(error) || /fetch failed|ECONNREFUSED|ENOTFOUND/i.test(detail))) {
    return `The model endpoint failed: ${detail}. Check that ${settings.baseUrl} is running and QW_AI_MODEL names one of its models, then press Retry.`;
  }
  return `The assistant failed: ${detail}. Press Retry to try again.`;
}

/** Ends a chat that a run leaves without a final state: "error" with `errorText`, unless it has left "pending" and "ai" already. */
export async function endChat(worker: Account, scope: ScopeIds, errorText: string) {
  const chat = await new AgentScope(worker, scope).chatRecord(scope.chatId);
  if (!chat || (now(chat, "state") !== "ai" && now(chat, "state") !== "pending")) return false;
  chat.$jazz.set("errorText", errorText);
  chat.$jazz.set("state", "error");
  return true;
}

/**
 * One turn: "ai", the reply streamed into the reply message, then "human" (or "error" with a
 * text). Stops as soon as the chat's `cancelled` becomes true or `signal` aborts; a stopped turn
 * closes its open tool calls and then writes nothing more. `created` holds what earlier runs of
 * this turn created. `onFirstText` runs when the first text reaches the records.
 */
export async function runTurn(
  deps: RunDeps,
  turn: RunTurn,
  signal: AbortSignal,
  created: Map<string, QwObject>,
  onFirstText?: () => void,
): Promise<RunOutcome> {
  const { worker } = deps;
  const scope = new AgentScope(worker, turn.scope);
  const chatId = turn.scope.chatId;
  const loaded = await scope.chatRecord(chatId);
  if (!loaded) return { end: "error", writes: 0, characters: 0, errorText: "The chat could not be loaded." };
  const chat: RunChat = loaded;
  const ended = (end: RunOutcome["end"], writes = 0, characters = 0, errorText?: string): RunOutcome => ({ end, writes, characters, ...(errorText ? { errorText } : {}) });
  const fail = (errorText: string, writes = 0, characters = 0) => {
    chat.$jazz.set("errorText", errorText);
    chat.$jazz.set("state", "error");
    return ended("error", writes + 2, characters, errorText);
  };

  // a Retry after a stop clears the mark just before it asks; wait for that to arrive
  const deadline = Date.now() + CLEARED_MS;
  while (now(chat, "cancelled") === true && Date.now() < deadline && !signal.aborted) await new Promise((r) => setTimeout(r, 25));
  if (signal.aborted) return signal.reason === "shutdown" ? fail(INTERRUPTED_TEXT) : ended("superseded");
  if (now(chat, "cancelled") === true) return settleCancelled(chat, 0, 0);

  const reply = idsIn(chat.messages).includes(turn.replyMessageId)
    ? await scope.load<co.loaded<typeof ChatMessage, { parts: true }>>(ChatMessage, turn.replyMessageId, turn.scope.memberGroup, { parts: true })
    : null;
  if (!reply || reply.role !== "assistant" || ownerGroupOf(reply.parts) !== turn.scope.memberGroup) return fail(MISSING_REPLY_TEXT);

  const abort = new AbortController();
  const writer = new ReplyWriter(reply as never, deps.flushMs ?? TEXT_FLUSH_MS);
  writer.onFirstText = onFirstText;
  let why: "cancelled" | StopReason | null = null;
  const stop = (reason: "cancelled" | StopReason) => {
    if (why) return;
    why = reason;
    writer.close(CANCELLED_TEXT);
    abort.abort(reason);
  };
  const onAbort = () => stop(signal.reason === "shutdown" ? "shutdown" : "superseded");
  signal.addEventListener("abort", onAbort, { once: true });
  const unsubscribe = Chat.subscribe(chatId, { loadAs: worker }, (latest) => {
    if (latest.cancelled) stop("cancelled");
  });
  const outcome = (): RunOutcome => {
    if (why === "cancelled") return settleCancelled(chat, writer.writes, writer.characters);
    if (why === "shutdown") return fail(INTERRUPTED_TEXT, writer.writes, writer.characters);
    return ended("superseded", writer.writes, writer.characters);
  };

  try {
    chat.$jazz.set("state", "ai");
    writer.writes++;
    // a stop that came in while the run started is seen now, after "ai" is written
    if (now(chat, "cancelled") === true) stop("cancelled");
    if (why) return outcome();
    writer.clear();
    const config = ownerGroupOf(chat.config) === turn.scope.memberGroup ? chat.config : { useWebSearch: false, useNoteSearch: false, useMemory: false };
    const tools = agentTools({ scope, settings: deps.settings, webContent: deps.webContent, created, ...(deps.fetch ? { fetch: deps.fetch } : {}) }, config);
    const messages = await convertToModelMessages(await conversation(scope, chat, turn.replyMessageId));
    if (why) return outcome();
    const result = streamText({
      model: deps.model,
      system: systemPrompt(turn.scope.workspaceId, new Date()),
      messages,
      tools,
      stopWhen: stepCountIs(deps.maxSteps ?? MAX_STEPS),
      abortSignal: abort.signal,
      maxRetries: 1,
      // failures arrive as stream parts and end the turn below
      onError: () => {},
    });
    for await (const part of result.fullStream) {
      if (why) break;
      switch (part.type) {
        case "start-step":
          writer.stepStart();
          break;
        case "text-start":
          writer.textStart(part.id, "text");
          break;
        case "reasoning-start":
          writer.textStart(part.id, "reasoning");
          break;
        case "text-delta":
        case "reasoning-delta":
          writer.textDelta(part.id, part.text);
          break;
        case "text-end":
        case "reasoning-end":
          writer.textEnd(part.id);
          break;
        case "tool-input-start":
          writer.toolInputStart(part.id, part.toolName, part.providerExecuted ?? false);
          break;
        case "tool-call":
          writer.toolCall(part.toolCallId, part.toolName, part.input, part.providerExecuted ?? false);
          break;
        case "tool-result":
          writer.toolResult(part.toolCallId, part.output);
          break;
        case "tool-error":
          writer.toolError(part.toolCallId, part.toolName, messageOf(part.error), part.input);
          break;
        case "error":
          throw part.error;
        default:
          break;
      }
    }
    if (why) return outcome();
    writer.finish();
    chat.$jazz.set("state", "human");
    writer.writes++;
    return ended("done", writer.writes, writer.characters);
  } catch (error) {
    if (why) return outcome();
    const errorText = describeFailure(error, deps.settings);
    deps.log(`agent: a turn of chat ${chatId} failed: ${messageOf(error)}`);
    writer.close(errorText);
    return fail(errorText, writer.writes, writer.characters);
  } finally {
    unsubscribe();
    signal.removeEventListener("abort", onAbort);
  }
}

/** A stopped turn ends in the stop's own state, also when this run's "ai" landed after the stop. */
function settleCancelled(chat: RunChat, writes: number, characters: number): RunOutcome {
  if (now(chat, "cancelled") === true && (now(chat, "state") !== "error" || now(chat, "errorText") !== CANCELLED_TEXT)) {
    chat.$jazz.set("errorText", CANCELLED_TEXT);
    chat.$jazz.set("state", "error");
    writes += 2;
  }
  return { end: "cancelled", writes, characters };
}
