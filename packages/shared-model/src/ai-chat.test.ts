import {
  ChatList,
  ChatMessage,
  ChatMessageDataPart,
  ChatMessageFilePart,
  ChatMessageReasoningPart,
  ChatMessageSourceDocumentUiPart,
  ChatMessageSourceUrlUiPart,
  ChatMessageStepStartPart,
  ChatMessageTextPart,
  ChatMessageToolUIPart,
} from "@quendelworth/jazz-schema";
import { co, Group, z, type Account } from "jazz-tools";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { jazzChatMessageToAISDKUIMessage, chatMessageUIResolve, workspaceChatActions } from "./ai-chat";
import { logger } from "./logging";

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

  afterEach(() => vi.restoreAllMocks());

  const tool = (fields: { inputV2?: string; outputV2?: string }) =>
    ChatMessageToolUIPart.create(
      {
        type: "tool",
        typeName: "workspace_snapshot",
        text: rich(""),
        toolCallId: "t9",
        state: "output-error",
        input: null,
        output: null,
        ...(fields.inputV2 !== undefined ? { inputV2: plain(fields.inputV2) } : {}),
        ...(fields.outputV2 !== undefined ? { outputV2: plain(fields.outputV2) } : {}),
        errorText: "boom",
        providerExecuted: true,
      },
      group,
    );

  it.each([
    {
      name: "reasoning keeps its state",
      part: () => ChatMessageReasoningPart.create({ type: "reasoning", text: rich("Thinking"), state: "streaming" }, group),
      converted: [{ type: "reasoning", text: "Thinking", state: "streaming" }],
      logs: [],
    },
    {
      name: "a file with its name",
      part: () => ChatMessageFilePart.create({ type: "file", text: rich(""), mediaType: "text/plain", filename: "a.txt", url: "https://x/a.txt" }, group),
      converted: [{ type: "file", mediaType: "text/plain", url: "https://x/a.txt", filename: "a.txt" }],
      logs: [],
    },
    {
      name: "a source document with object metadata",
      part: () =>
        ChatMessageSourceDocumentUiPart.create(
          { type: "source-document", text: rich(""), sourceId: "d1", mediaType: "application/pdf", title: "Doc", filename: "", providerMetadata: { p: { rank: 1 } } },
          group,
        ),
      converted: [{ type: "source-document", sourceId: "d1", mediaType: "application/pdf", title: "Doc", providerMetadata: { p: { rank: 1 } } }],
      logs: [],
    },
    {
      name: "a source URL with its title",
      part: () => ChatMessageSourceUrlUiPart.create({ type: "source-url", text: rich(""), sourceId: "s2", url: "https://y", title: "Y", providerMetadata: null }, group),
      converted: [{ type: "source-url", sourceId: "s2", url: "https://y", title: "Y" }],
      logs: [],
    },
    {
      name: "a data part with its texts",
      part: () => ChatMessageDataPart.create({ type: "data", text: rich(""), typeName: "weather", id: "w1", data: co.record(z.string(), co.plainText()).create({ city: plain("Oslo") }, group) }, group),
      converted: [{ type: "data-weather", id: "w1", data: { city: "Oslo" } }],
      logs: [],
    },
    {
      name: "a tool part without input and output texts",
      part: () => tool({}),
      converted: [{ type: "tool-workspace_snapshot", toolCallId: "t9", state: "output-error", input: null, output: null, errorText: "boom", providerExecuted: true }],
      logs: [],
    },
    {
      name: "a tool part whose input is no JSON",
      part: () => tool({ inputV2: "{", outputV2: "[1]" }),
      converted: [{ type: "tool-workspace_snapshot", toolCallId: "t9", state: "output-error", input: null, output: [1], errorText: "boom", providerExecuted: true }],
      logs: ["Could not parse tool part inputV2"],
    },
    // fields another member wrote past the schema read as empty
    {
      name: "a tool part whose texts are no text and whose state is unknown",
      part: () => {
        const part = tool({});
        for (const [key, value] of [["typeName", { toString: 0 }], ["toolCallId", 9], ["state", "exploded"], ["errorText", ["boom"]], ["providerExecuted", "yes"]] as const) {
          part.$jazz.raw.set(key, value as never);
        }
        return part;
      },
      converted: [{ type: "tool-", toolCallId: "", state: "output-error", input: null, output: null, errorText: "", providerExecuted: false }],
      logs: [],
    },
    {
      name: "a source URL whose address and title are no text",
      part: () => {
        const part = ChatMessageSourceUrlUiPart.create({ type: "source-url", text: rich(""), sourceId: "s2", url: "https://y", title: "Y", providerMetadata: null }, group);
        part.$jazz.raw.set("url", { toString: 0 } as never);
        part.$jazz.raw.set("title", 5 as never);
        return part;
      },
      converted: [{ type: "source-url", sourceId: "s2", url: "" }],
      logs: [],
    },
    {
      name: "a text part whose text cannot be read",
      part: async () => {
        const stranger = await createJazzTestAccount();
        const hidden = co.richText().create("secret", Group.create({ owner: stranger }));
        await stranger.$jazz.waitForAllCoValuesSync();
        return ChatMessageTextPart.create({ type: "text", text: hidden, state: "done" }, group);
      },
      converted: [],
      logs: ["Empty text part found"],
    },
  ])("$name", async ({ part, converted, logs }) => {
    const said = [vi.spyOn(logger(), "warn"), vi.spyOn(logger(), "error")];
    const message = ChatMessage.create({ version: 1, deleted: false, messageId: "01M", role: "user", parts: [await part()] as never }, group);
    const loaded = await load(message);
    if (!loaded.$isLoaded) throw new Error("not loaded");
    expect(await jazzChatMessageToAISDKUIMessage(loaded)).toEqual({ id: "01M", role: "user", parts: converted });
    expect(said.flatMap((spy) => spy.mock.calls.map((call) => call[0]))).toEqual(logs);
  });

  it("leaves out a message whose role is no role", async () => {
    const message = ChatMessage.create({ version: 1, deleted: false, messageId: "m", role: "user", parts: [] }, group);
    message.$jazz.raw.set("role", { toString: 0 } as never);
    const loaded = await load(message);
    expect(loaded.$isLoaded && (await jazzChatMessageToAISDKUIMessage(loaded))).toBeNull();
  });

  it("gives nothing for a system message", async () => {
    const message = ChatMessage.create({ version: 1, deleted: false, messageId: "m", role: "system", parts: [] }, group);
    const loaded = await load(message);
    expect(loaded.$isLoaded && (await jazzChatMessageToAISDKUIMessage(loaded))).toBeNull();
  });
});
