import {
  ChatList,
  ChatMessage,
  ChatMessageFilePart,
  ChatMessageSourceUrlUiPart,
  ChatMessageStepStartPart,
  ChatMessageTextPart,
  ChatMessageToolUIPart,
} from "@quendelworth/jazz-schema";
import { co, Group, type Account } from "jazz-tools";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { beforeEach, describe, expect, it } from "vitest";
import { jazzChatMessageToAISDKUIMessage, chatMessageUIResolve, workspaceChatActions } from "./ai-chat";

let alice: Account;
let group: Group;
let chats: co.loaded<typeof ChatList>;
let actions: ReturnType<typeof workspaceChatActions>;

beforeEach(async () => {
  await setupJazzTestSync();
  alice = await createJazzTestAccount({ isCurrentActiveAccount: true });
  group = Group.create({ owner: alice });
  chats = ChatList.create([], group);
  actions = workspaceChatActions({ workspaceId: "ws", clerkUserId: "user_alice", chats });
});

describe("chat actions", () => {
  it("createChat puts a fresh chat with one empty user draft first", async () => {
    const older = actions.createChat({ initialText: "hi" });
    const chat = actions.createChat({});
    expect(chats.map((c) => c?.$jazz.id)).toEqual([chat.$jazz.id, older.$jazz.id]);
    const loaded = await chat.$jazz.ensureLoaded({
      resolve: { summary: true, config: true, messages: { $each: { parts: { $each: { text: true } } } } },
    });
    expect(loaded.toJSON()).toMatchObject({
      version: 4,
      deleted: false,
      title: "Chat title placeholder",
      state: "human",
      summary: "",
      config: { version: 2, useMemory: true, useNoteSearch: true, useWebSearch: true, contextNoteIds: [] },
      cancelled: false,
      errorText: "",
      messages: [{ version: 1, role: "user", deleted: false, parts: [{ type: "text", text: "", state: "done" }] }],
    });
    expect(chat.$jazz.owner.$jazz.id).toBe(group.$jazz.id);
  });

  it("message ids sort in creation order", () => {
    const made = Array.from({ length: 20 }, () => actions.newAiMessage().messageId);
    expect([...made].sort()).toEqual(made);
    expect(actions.newAiMessage().parts.length).toBe(0);
  });
});

describe("stored message to streamed form", () => {
  const plain = (text: string) => co.plainText().create(text, group);
  const rich = (text: string) => co.richText().create(text, group);
  const load = async (message: co.loaded<typeof ChatMessage>) =>
    ChatMessage.load(message.$jazz.id, { loadAs: alice, resolve: chatMessageUIResolve });

  it("converts every part kind", async () => {
    const message = ChatMessage.create(
      {
        version: 1,
        deleted: false,
        messageId: "01ABC",
        role: "assistant",
        parts: [
          ChatMessageTextPart.create({ type: "text", text: rich("Hello"), state: "done" }, group),
          ChatMessageStepStartPart.create({ type: "step-start", text: rich("") }, group),
          ChatMessageFilePart.create({ type: "file", text: rich(""), mediaType: "image/png", filename: "", url: "https://x/a.png" }, group),
          ChatMessageSourceUrlUiPart.create(
            { type: "source-url", text: rich(""), sourceId: "s1", url: "https://x", title: "", providerMetadata: [1] },
            group,
          ),
          ChatMessageToolUIPart.create(
            {
              type: "tool",
              typeName: "web_search",
              text: rich(""),
              toolCallId: "t1",
              state: "output-available",
              input: null,
              output: null,
              inputV2: plain('{"query":"q","kind":"web"}'),
              outputV2: plain("{not json"),
              errorText: "",
              providerExecuted: false,
            },
            group,
          ),
        ] as never,
      },
      group,
    );
    const loaded = await load(message);
    if (!loaded.$isLoaded) throw new Error("not loaded");
    expect(await jazzChatMessageToAISDKUIMessage(loaded)).toEqual({
      id: "01ABC",
      role: "assistant",
      parts: [
        { type: "text", text: "Hello", state: "done" },
        { type: "step-start" },
        { type: "file", mediaType: "image/png", url: "https://x/a.png" },
        { type: "source-url", sourceId: "s1", url: "https://x" },
        {
          type: "tool-web_search",
          toolCallId: "t1",
          state: "output-available",
          input: { query: "q", kind: "web" },
          output: null,
          errorText: "",
          providerExecuted: false,
        },
      ],
    });
  });

  it("gives nothing for a system message", async () => {
    const message = ChatMessage.create({ version: 1, deleted: false, messageId: "m", role: "system", parts: [] }, group);
    const loaded = await load(message);
    expect(loaded.$isLoaded && (await jazzChatMessageToAISDKUIMessage(loaded))).toBeNull();
  });
});
