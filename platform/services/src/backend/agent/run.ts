import { Chat, ChatMessage, QuendelWorkspace } from "@quendelworth/jazz-schema";
import { chatMessageUIResolve, jazzChatMessageToAISDKUIMessage, NOTES_HOST, type UIMessageLike } from "@quendelworth/shared-model";
import { APICallError, convertToModelMessages, RetryError, stepCountIs, streamText, type LanguageModel, type UIMessage } from "ai";
import type { Account, co } from "jazz-tools";
import type { AiSettings } from "../../settings.ts";
import type { WebContentOptions } from "../web-content.ts";
import { ReplyWriter, TEXT_FLUSH_MS } from "./reply-writer.ts";
import { agentTools, workspaceResolve, type ToolWorkspace } from "./tools.ts";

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

export type RunTurn = {
  chatId: string;
  workspaceId: string;
  replyMessageId: string;
  clerkUserId: string;
  memberChatsId: string;
};

export type RunOutcome = { end: "done" | "cancelled" | "error" | "superseded"; writes: number; characters: number; errorText?: string };

const runResolve = { config: true, messages: true } as const;
type RunChat = co.loaded<typeof Chat, typeof runResolve>;

/** Messages before the reply that a model is given; older ones are left out. */
export const CONVERSATION_MESSAGES = 40;

/** How long a turn waits for a stop mark of an earlier turn to be cleared before it gives up. */
const CLEARED_MS = 2_000;

const MAX_STEPS = 8;

const systemPrompt = (workspaceId: string, now: Date) =>
  [
    "You are the assistant of a work journal. You help one member of a workspace with their notes, todo items, tags and collections, and with the web.",
    `The workspace's id is ${workspaceId}; its objects are referred to by canonical URLs of the form https://${NOTES_HOST}/ws/${workspaceId}/{kind}/{id}.`,
    "Use the tools to look things up instead of guessing, and write links to objects as markdown links [Title](URL) with the URL exactly as a tool returned it.",
    "Answer in markdown, short and to the point.",
    `Today is ${now.toISOString().slice(0, 10)}.`,
  ].join("\n");

/** The stored conversation before the reply (its last messages), in the form the model is given. */
async function conversation(worker: Account, chat: RunChat, replyMessageId: string): Promise<UIMessage[]> {
  const ids = chat.messages.$jazz.raw.asArray() as string[];
  const replyAt = ids.indexOf(replyMessageId);
  const wanted = ids.slice(Math.max(0, replyAt - CONVERSATION_MESSAGES), replyAt);
  const stored = await Promise.all(wanted.map((id) => ChatMessage.load(id, { loadAs: worker, resolve: chatMessageUIResolve }).catch(() => null)));
  const messages: UIMessageLike[] = [];
  for (const message of stored) {
    if (!message?.$isLoaded) continue;
    const converted = await jazzChatMessageToAISDKUIMessage(message);
    if (!converted) continue;
    // only what a model can take back: text, and tool calls that finished
    const parts = converted.parts.filter(
      (part) =>
        (part.type === "text" && part.text.trim() !== "") ||
        part.type === "step-start" ||
        (part.type.startsWith("tool-") && "state" in part && (part.state === "output-available" || part.state === "output-error")),
    );
    if (parts.some((part) => part.type !== "step-start")) messages.push({ ...converted, parts });
  }
  return messages as unknown as UIMessage[];
}

const describeFailure = (error: unknown, settings: AiSettings) => {
  // the framework's retries wrap the last failure
  const last = RetryError.isInstance(error) ? error.lastError : error;
  const detail = last instanceof Error ? last.message : String(last);
  if (settings.baseUrl && (APICallError.isInstance(last) || RetryError.isInstance(error) || /fetch failed|ECONNREFUSED|ENOTFOUND/i.test(detail))) {
    return `The model endpoint failed: ${detail}. Check that ${settings.baseUrl} is running and QW_AI_MODEL names one of its models, then press Retry.`;
  }
  return `The assistant failed: ${detail}. Press Retry to try again.`;
};

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : typeof error === "string" ? error : JSON.stringify(error));

/**
 * One turn: "ai", the reply streamed into the reply message, then "human" (or "error" with a
 * text). Stops as soon as the chat's `cancelled` becomes true or `signal` aborts, and then
 * writes nothing more. `onFirstText` runs when the first text reaches the records.
 */
export async function runTurn(deps: RunDeps, turn: RunTurn, signal: AbortSignal, onFirstText?: () => void): Promise<RunOutcome> {
  const { worker } = deps;
  const loaded = await Chat.load(turn.chatId, { loadAs: worker, resolve: runResolve });
  if (!loaded.$isLoaded) return { end: "error", writes: 0, characters: 0, errorText: "The chat could not be loaded." };
  let chat: RunChat = loaded;

  // a Retry after a stop clears the mark just before it asks; wait for that to arrive
  const deadline = Date.now() + CLEARED_MS;
  while (chat.cancelled && Date.now() < deadline && !signal.aborted) {
    await new Promise((r) => setTimeout(r, 25));
    const again = await Chat.load(turn.chatId, { loadAs: worker, resolve: runResolve });
    if (again.$isLoaded) chat = again;
  }
  if (chat.cancelled || signal.aborted) return { end: signal.aborted ? "superseded" : "cancelled", writes: 0, characters: 0 };

  const reply = await ChatMessage.load(turn.replyMessageId, { loadAs: worker, resolve: { parts: true } });
  if (!reply.$isLoaded || !(chat.messages.$jazz.raw.asArray() as string[]).includes(turn.replyMessageId)) return { end: "error", writes: 0, characters: 0, errorText: "The reply message could not be loaded." };

  const abort = new AbortController();
  const writer = new ReplyWriter(reply as never, deps.flushMs ?? TEXT_FLUSH_MS);
  writer.onFirstText = onFirstText;
  let cancelled = false;
  const stop = (why: "cancelled" | "superseded") => {
    if (writer.isStopped) return;
    cancelled = why === "cancelled";
    writer.stop();
    abort.abort(why);
  };
  signal.addEventListener("abort", () => stop("superseded"), { once: true });
  const unsubscribe = Chat.subscribe(turn.chatId, { loadAs: worker }, (latest) => {
    if (latest.cancelled) stop("cancelled");
  });

  const loadWorkspace = async (): Promise<ToolWorkspace> => {
    const workspace = await QuendelWorkspace.load(turn.workspaceId, { loadAs: worker, resolve: workspaceResolve });
    if (!workspace.$isLoaded) throw new Error("The workspace could not be loaded.");
    return workspace;
  };

  try {
    chat.$jazz.set("state", "ai");
    writer.writes++;
    writer.clear();
    const tools = agentTools(
      {
        worker,
        // each workspace tool reads the workspace afresh before it runs
        workspace: undefined as unknown as ToolWorkspace,
        reload: loadWorkspace,
        clerkUserId: turn.clerkUserId,
        memberChatsId: turn.memberChatsId,
        chatId: turn.chatId,
        settings: deps.settings,
        webContent: deps.webContent,
        ...(deps.fetch ? { fetch: deps.fetch } : {}),
      },
      chat.config,
    );
    const messages = await convertToModelMessages(await conversation(worker, chat, turn.replyMessageId));
    const result = streamText({
      model: deps.model,
      system: systemPrompt(turn.workspaceId, new Date()),
      messages,
      tools,
      stopWhen: stepCountIs(deps.maxSteps ?? MAX_STEPS),
      abortSignal: abort.signal,
      maxRetries: 1,
      // failures arrive as stream parts and end the turn below
      onError: () => {},
    });
    for await (const part of result.fullStream) {
      if (writer.isStopped) break;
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
          writer.toolError(part.toolCallId, part.toolName, errorMessage(part.error), part.input);
          break;
        case "error":
          throw part.error;
        default:
          break;
      }
    }
    if (writer.isStopped) return { end: cancelled ? "cancelled" : "superseded", writes: writer.writes, characters: writer.characters };
    writer.finish();
    chat.$jazz.set("state", "human");
    writer.writes++;
    return { end: "done", writes: writer.writes, characters: writer.characters };
  } catch (error) {
    if (writer.isStopped) return { end: cancelled ? "cancelled" : "superseded", writes: writer.writes, characters: writer.characters };
    writer.finish();
    const errorText = describeFailure(error, deps.settings);
    deps.log(`agent: a turn of chat ${turn.chatId} failed: ${errorMessage(error)}`);
    chat.$jazz.set("errorText", errorText);
    chat.$jazz.set("state", "error");
    writer.stop();
    return { end: "error", writes: writer.writes + 2, characters: writer.characters, errorText };
  } finally {
    unsubscribe();
  }
}
