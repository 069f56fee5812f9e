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
      return { type: part.type, text, ...(part.state ? { state: part.state } : {}) };
    }
    case "file":
      return { type: "file", mediaType: part.mediaType, url: part.url, ...(part.filename ? { filename: part.filename } : {}) };
    case "source-document":
      return {
        type: "source-document",
        sourceId: part.sourceId,
        mediaType: part.mediaType,
        title: part.title,
        ...(part.filename ? { filename: part.filename } : {}),
        ...(isJsonObject(part.providerMetadata) ? { providerMetadata: part.providerMetadata } : {}),
      };
    case "source-url":
      return {
        type: "source-url",
        sourceId: part.sourceId,
        url: part.url,
        ...(part.title ? { title: part.title } : {}),
        ...(isJsonObject(part.providerMetadata) ? { providerMetadata: part.providerMetadata } : {}),
      };
    case "step-start":
      return { type: "step-start" };
    case "tool": {
      const tool = await ChatMessageToolUIPart.load(part.$jazz.id, {
        loadAs: part.$jazz.loadedAs,
        resolve: { inputV2: { $onError: "catch" }, outputV2: { $onError: "catch" } },
      });
      const inputText = tool.$isLoaded ? loadedText(tool.inputV2) : null;
      const outputText = tool.$isLoaded ? loadedText(tool.outputV2) : null;
      return {
        type: `tool-${part.typeName}`,
        toolCallId: part.toolCallId,
        state: part.state,
        input: parseJsonText(inputText, "inputV2", part.toolCallId),
        output: parseJsonText(outputText, "outputV2", part.toolCallId),
        errorText: part.errorText,
        providerExecuted: part.providerExecuted,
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
      return { type: `data-${part.typeName}`, id: part.id, data };
    }
  }
};

/** A stored message (loaded as `chatMessageUIResolve`) in the streamed form; null for a system message. */
export const jazzChatMessageToAISDKUIMessage = async (
  message: co.loaded<typeof ChatMessage, typeof chatMessageUIResolve>,
): Promise<UIMessageLike | null> => {
  if (message.role === "system") {
    logger().warn("Trying to convert system message. System messages should be passed as system prompt");
    return null;
  }
  const stored = [...(message.parts as unknown as Iterable<ChatMessagePart | { $isLoaded: false } | null>)];
  const converted = await Promise.all(
    stored.map((part) => (part?.$isLoaded ? jazzMessagePartToAISDKPart(part as ChatMessagePart) : null)),
  );
  return { id: message.messageId, role: message.role, parts: converted.filter((part) => part !== null) };
};
