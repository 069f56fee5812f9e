import { newULID } from "@quendelworth/utils";
import {
  Chat,
  ChatConfig,
  ChatList,
  ChatMessage,
  ChatMessageList,
  ChatMessagePartList,
  ChatMessageTextPart,
  ChatMessageToolUIPart,
  ChatMessageDataPart,
  type ChatMessagePart,
  readChoice,
  readFlag,
  readText,
  ToolPartStateSchema,
} from "@quendelworth/jazz-schema";
import { co } from "jazz-tools";
import { logger } from "./logging";

type ChatListValue = co.loaded<typeof ChatList>;

export const workspaceChatActions = ({
  workspaceId,
  clerkUserId,
  chats,
}: {
  workspaceId: string;
  clerkUserId: string;
  chats: ChatListValue;
}) => {
  const owner = chats.$jazz.owner;
  const log = logger().with({ workspaceId, clerkUserId });

  const newTextPart = ({ text }: { text?: string } = {}) =>
    ChatMessageTextPart.create({ type: "text", text: co.richText().create(text ?? "", owner), state: "done" }, owner);

  const newMessage = (role: "user" | "assistant", parts: ChatMessagePart[]) =>
    ChatMessage.create(
      { version: 1, deleted: false, messageId: newULID(), role, parts: ChatMessagePartList.create(parts, owner) },
      owner,
    );

  const newAiMessage = () => newMessage("assistant", []);

  const newHumanMessage = ({ text }: { text?: string } = {}) =>
    newMessage("user", [newTextPart({ text }) as unknown as ChatMessagePart]);

  const createChat = ({ initialText }: { initialText?: string } = {}) => {
    log.debug("Creating chat");
    const chat = Chat.create(
      {
        version: 4,
        deleted: false,
        messages: ChatMessageList.create([newHumanMessage({ text: initialText })], owner),
        summary: co.richText().create("", owner),
        title: "Chat title placeholder",
        state: "human",
        config: ChatConfig.create(
          { version: 2, useMemory: true, useNoteSearch: true, useWebSearch: true, contextNoteIds: [] },
          owner,
        ),
        cancelled: false,
        errorText: "",
      },
      owner,
    );
    chats.$jazz.unshift(chat);
    return chat;
  };

  return { newAiMessage, newHumanMessage, newTextPart, createChat };
};

export type WorkspaceChatActions = ReturnType<typeof workspaceChatActions>;

// ---------------------------------------------------------------------------
// Stored messages in the streamed UI-message form

type JsonObject = { [key: string]: unknown };

export type UIMessagePartLike =
  | { type: "text" | "reasoning"; text: string; state?: "done" | "streaming" }
  | { type: "file"; mediaType: string; url: string; filename?: string }
  | { type: "source-document"; sourceId: string; mediaType: string; title: string; filename?: string; providerMetadata?: JsonObject }
  | { type: "source-url"; sourceId: string; url: string; title?: string; providerMetadata?: JsonObject }
  | { type: "step-start" }
  | {
      type: `tool-${string}`;
      toolCallId: string;
      state: string;
      input: unknown;
      output: unknown;
      errorText: string;
      providerExecuted: boolean;
    }
  | { type: `data-${string}`; id: string; data: Record<string, string> };

export type UIMessageLike = { id: string; role: "user" | "assistant"; parts: UIMessagePartLike[] };

/** How deep a message must be loaded for `jazzChatMessageToAISDKUIMessage`. */
export const chatMessageUIResolve = { parts: { $each: { text: { $onError: "catch" }, $onError: "catch" } } } as const;

const isJsonObject = (value: unknown): value is JsonObject =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const loadedText = (text: unknown): string | null => {
  const value = text as { $isLoaded?: boolean; toString(): string } | null | undefined;
  return value && value.$isLoaded ? value.toString() : null;
};

const parseJsonText = (text: string | null, field: "inputV2" | "outputV2", toolCallId: string) => {
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch (error) {
    logger().error(`Could not parse tool part ${field}`, { error, toolCallId });
    return null;
  }
};

const PART_STATES = ["done", "streaming"] as const;

/** One stored part in the streamed form, or null when it gives nothing. */
export const jazzMessagePartToAISDKPart = async (part: ChatMessagePart): Promise<UIMessagePartLike | null> => {
  switch (part.type) {
    case "text":
    case "reasoning": {
      const text = loadedText(part.text);
      if (text === null) {
        logger().warn(part.type === "text" ? "Empty text part found" : "Empty reasoning part found");
        return null;
      }
      const state = readChoice(part.state, PART_STATES, null);
      return { type: part.type, text, ...(state ? { state } : {}) };
    }
    case "file": {
      const filename = readText(part.filename);
      return { type: "file", mediaType: readText(part.mediaType), url: readText(part.url), ...(filename ? { filename } : {}) };
    }
    case "source-document": {
      const filename = readText(part.filename);
      return {
        type: "source-document",
        sourceId: readText(part.sourceId),
        mediaType: readText(part.mediaType),
        title: readText(part.title),
        ...(filename ? { filename } : {}),
        ...(isJsonObject(part.providerMetadata) ? { providerMetadata: part.providerMetadata } : {}),
      };
    }
    case "source-url": {
      const title = readText(part.title);
      return {
        type: "source-url",
        sourceId: readText(part.sourceId),
        url: readText(part.url),
        ...(title ? { title } : {}),
        ...(isJsonObject(part.providerMetadata) ? { providerMetadata: part.providerMetadata } : {}),
      };
    }
    case "step-start":
      return { type: "step-start" };
    case "tool": {
      const tool = await ChatMessageToolUIPart.load(part.$jazz.id, {
        loadAs: part.$jazz.loadedAs,
        resolve: { inputV2: { $onError: "catch" }, outputV2: { $onError: "catch" } },
      });
      const inputText = tool.$isLoaded ? loadedText(tool.inputV2) : null;
      const outputText = tool.$isLoaded ? loadedText(tool.outputV2) : null;
      const toolCallId = readText(part.toolCallId);
      return {
        type: `tool-${readText(part.typeName)}`,
        toolCallId,
        state: readChoice(part.state, ToolPartStateSchema.options, "output-error"),
        input: parseJsonText(inputText, "inputV2", toolCallId),
        output: parseJsonText(outputText, "outputV2", toolCallId),
        errorText: readText(part.errorText),
        providerExecuted: readFlag(part.providerExecuted),
      };
    }
    case "data": {
      const stored = await ChatMessageDataPart.load(part.$jazz.id, {
        loadAs: part.$jazz.loadedAs,
        resolve: { data: { $each: { $onError: "catch" } } },
      });
      const data: Record<string, string> = {};
      if (stored.$isLoaded) {
        for (const [key, value] of Object.entries(stored.data)) {
          const text = loadedText(value);
          if (text !== null) data[key] = text;
        }
      }
      return { type: `data-${readText(part.typeName)}`, id: readText(part.id), data };
    }
  }
};

/** A stored message (loaded as `chatMessageUIResolve`) in the streamed form; null for a system message. */
export const jazzChatMessageToAISDKUIMessage = async (
  message: co.loaded<typeof ChatMessage, typeof chatMessageUIResolve>,
): Promise<UIMessageLike | null> => {
  const role = readChoice(message.role, ["system", "user", "assistant"] as const, null);
  if (role === "system") {
    logger().warn("Trying to convert system message. System messages should be passed as system prompt");
    return null;
  }
  // a message without a role it can be sent in is left out of the conversation
  if (role === null) {
    logger().warn("Chat message without a known role left out", { messageId: message.$jazz.id });
    return null;
  }
  const stored = [...(message.parts as unknown as Iterable<ChatMessagePart | { $isLoaded: false } | null>)];
  const converted = await Promise.all(
    stored.map((part) => (part?.$isLoaded ? jazzMessagePartToAISDKPart(part as ChatMessagePart) : null)),
  );
  return { id: readText(message.messageId), role, parts: converted.filter((part) => part !== null) };
};
