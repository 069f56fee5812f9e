import { Chat, ChatMessage, QuendelWorkspace, Tag } from "@quendelworth/jazz-schema";
import { actionsWorkspaceResolve, aiToolSpecByKey, toQwObjectId, workspaceActions, workspaceChatActions, type ActionsWorkspace } from "@quendelworth/shared-model";
import { simulateReadableStream } from "ai";
import { MockLanguageModelV3 } from "ai/test";
import type { Account } from "jazz-tools";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { callStep, eventually, finalToolParts, loadChat, prepareTurn, replyParts, scripted, settled, startAgentCloud, textStep, type AgentCloud, type Chatter } from "./agent-fixture.ts";

// A run with the framework's scripted model: what lands in the records, in which states,
// and how a failure, a stop and a second request end it.

let env: AgentCloud;
let alice: Chatter;
let bob: Chatter;

beforeAll(async () => {
  env = await startAgentCloud();
  [alice, bob] = await Promise.all([env.chatter("alice@example.com"), env.chatter("bob@example.com")]);
}, 90_000);
afterAll(async () => env?.stop());

const request = (person: Chatter, replyMessageId: string) => ({ chatId: person.chat.$jazz.id, workspaceId: person.workspaceId, replyMessageId });

/** Every distinct chat state and tool-part state the member's device sees, in order. */
function watch(account: Account, chatId: string, replyMessageId: string) {
  const states: string[] = [];
  const toolStates: Record<string, string[]> = {};
  const add = (list: string[], value: string) => list.at(-1) !== value && list.push(value);
  const unsubChat = Chat.subscribe(chatId, { loadAs: account }, (chat) => add(states, chat.state));
  const unsubReply = ChatMessage.subscribe(replyMessageId, { loadAs: account, resolve: { parts: { $each: { $onError: "catch" } } } }, (message) => {
    for (const part of message.parts as unknown as Iterable<{ $isLoaded: boolean; type: string; toolCallId?: string; state?: string } | null>) {
      if (part?.$isLoaded && part.type === "tool") add((toolStates[part.toolCallId!] ??= []), part.state!);
    }
  });
  return { states, toolStates, stop: () => (unsubChat(), unsubReply()) };
}

const schemaValid = (parts: Awaited<ReturnType<typeof replyParts>>) =>
  parts
    .filter((p) => p.type === "tool")
    .map((p) => {
      const spec = aiToolSpecByKey(p.typeName!)!;
      return { tool: p.typeName, input: spec.inputSchema.safeParse(p.input).success, output: spec.outputSchema.safeParse(p.output).success };
    });

describe("a run with the scripted model", () => {
  it("calls two tools, then answers: step starts, tool parts through their states with valid JSON, text; ai then human", async () => {
    const model = scripted([
      callStep(["workspace_snapshot", { include: { users: true } }]),
      callStep(["workspace_search_agent", { query: "plumber" }]),
      textStep("Nothing ", "about a ", "plumber yet."),
    ], 15);
    const agent = await env.agentWith(model);
    const { replyMessageId } = await prepareTurn(alice, "what do I have about the plumber?");
    const seen = watch(alice.account, alice.chat.$jazz.id, replyMessageId);
    expect(await agent.request(alice.userId, request(alice, replyMessageId))).toMatchObject({ status: 202 });
    expect(await agent.running(alice.chat.$jazz.id)).toMatchObject({ end: "done" });
    const chat = await settled(alice.account, alice.chat.$jazz.id);

    const parts = await replyParts(alice.account, replyMessageId);
    expect(parts.map((p) => [p.type, p.type === "tool" ? p.typeName : p.state ?? null])).toEqual([
      ["step-start", null],
      ["tool", "workspace_snapshot"],
      ["step-start", null],
      ["tool", "workspace_search_agent"],
      ["step-start", null],
      ["text", "done"],
    ]);
    expect(parts.find((p) => p.type === "text")).toMatchObject({ text: "Nothing about a plumber yet." });
    expect(schemaValid(parts)).toEqual([
      { tool: "workspace_snapshot", input: true, output: true },
      { tool: "workspace_search_agent", input: true, output: true },
    ]);
    expect(chat).toMatchObject({ state: "human", errorText: "" });
    await eventually(async () => expect(seen.states.slice(-2)).toEqual(["ai", "human"]));
    // each tool part only moves forward through its states
    const order = ["input-streaming", "input-available", "output-available"];
    for (const states of Object.values(seen.toolStates)) {
      expect(states.at(-1)).toBe("output-available");
      expect(states.map((s) => order.indexOf(s))).toEqual([...states.map((s) => order.indexOf(s))].sort());
    }
    // the conversation reached the model in the framework's form, the user's text last
    const prompt = model.doStreamCalls[0]!.prompt;
    expect(prompt[0]).toMatchObject({ role: "system" });
    expect(prompt.at(-1)).toMatchObject({ role: "user", content: [{ type: "text", text: "what do I have about the plumber?" }] });
    seen.stop();
  }, 60_000);

  it.each([
    { name: "the model call throws", model: () => new MockLanguageModelV3({ doStream: async () => Promise.reject(new Error("model exploded")) }) },
    {
      name: "the stream reports an error",
      model: () => scripted([[{ type: "text-start", id: "t" }, { type: "text-delta", id: "t", delta: "Half" }, { type: "error", error: new Error("model exploded") }]]),
    },
  ])("ends in error with a clear text when $name", async ({ model }) => {
    const agent = await env.agentWith(model());
    const { replyMessageId } = await prepareTurn(alice, "hello");
    await agent.request(alice.userId, request(alice, replyMessageId));
    expect(await agent.running(alice.chat.$jazz.id)).toMatchObject({ end: "error" });
    const chat = await settled(alice.account, alice.chat.$jazz.id);
    expect(chat.state).toBe("error");
    expect(chat.errorText).toMatch(/model exploded.*Retry/);
  }, 60_000);

  it("a stop mid-stream ends the writes and leaves the stop's text in place", async () => {
    // forty seconds of stream: a turn that ended without seeing the stop would write far more
    const pieces = Array.from({ length: 4_000 }, (_, i) => `w${i} `);
    const agent = await env.agentWith(scripted([textStep(...pieces)], 10));
    const { replyMessageId } = await prepareTurn(alice, "write a lot");
    await agent.request(alice.userId, request(alice, replyMessageId));
    const textOf = async (account: Account) => (await replyParts(account, replyMessageId)).find((p) => p.type === "text")?.text ?? "";
    await eventually(async () => expect((await textOf(alice.account)).length).toBeGreaterThan(20));

    // what the app's stop writes, in its order
    const chat = await loadChat(alice.account, alice.chat.$jazz.id);
    chat.$jazz.set("cancelled", true);
    chat.$jazz.set("errorText", "AI generation cancelled");
    chat.$jazz.set("state", "error");
    const outcome = await agent.running(alice.chat.$jazz.id);
    expect(outcome).toMatchObject({ end: "cancelled" });

    // what the agent wrote before it stopped reaches the member, then nothing more comes
    const written = await textOf(agent.account);
    await eventually(async () => expect(await textOf(alice.account)).toBe(written));
    await new Promise((r) => setTimeout(r, 500));
    expect(await textOf(alice.account)).toBe(written);
    expect(written.length).toBeLessThan(pieces.join("").length);
    expect(await loadChat(alice.account, alice.chat.$jazz.id)).toMatchObject({ state: "error", errorText: "AI generation cancelled", cancelled: true });
  }, 60_000);

  it("a second request for the same chat ends the running one first; the reply holds only the new answer", async () => {
    const slow = Array.from({ length: 300 }, () => "old ");
    let call = 0;
    const model = new MockLanguageModelV3({
      doStream: async () => ({
        stream: simulateReadableStream({ chunks: call++ === 0 ? textStep(...slow) : textStep("new answer"), chunkDelayInMs: 10, initialDelayInMs: null }),
      }),
    });
    const agent = await env.agentWith(model);
    const { replyMessageId } = await prepareTurn(alice, "first");
    await agent.request(alice.userId, request(alice, replyMessageId));
    const first = agent.running(alice.chat.$jazz.id)!;
    await eventually(async () => expect((await replyParts(alice.account, replyMessageId)).some((p) => p.type === "text" && p.text!.length > 0)).toBe(true));
    await agent.request(alice.userId, request(alice, replyMessageId));
    expect(await first).toMatchObject({ end: "superseded" });
    expect(await agent.running(alice.chat.$jazz.id)).toMatchObject({ end: "done" });
    const parts = await eventually(async () => {
      const now = await replyParts(alice.account, replyMessageId);
      expect(now.filter((p) => p.type === "text").map((p) => p.text)).toEqual(["new answer"]);
      return now;
    });
    expect(parts.map((p) => p.type)).toEqual(["step-start", "text"]);
  }, 60_000);
});

describe("tools in a run", () => {
  it.each([
    { config: { useWebSearch: true, useNoteSearch: true, useMemory: true }, web: true, notes: true, memory: true },
    { config: { useWebSearch: false, useNoteSearch: true, useMemory: true }, web: false, notes: true, memory: true },
    { config: { useWebSearch: true, useNoteSearch: false, useMemory: false }, web: true, notes: false, memory: false },
  ])("offers the tools the switches allow: $config", async ({ config, web, notes, memory }) => {
    const model = scripted([textStep("ok")]);
    const agent = await env.agentWith(model);
    const chat = await loadChat(alice.account, alice.chat.$jazz.id);
    for (const [key, value] of Object.entries(config)) chat.config.$jazz.set(key as "useWebSearch", value);
    const { replyMessageId } = await prepareTurn(alice, "hi");
    await agent.request(alice.userId, request(alice, replyMessageId));
    await agent.running(alice.chat.$jazz.id);
    const offered = (model.doStreamCalls[0]!.tools ?? []).map((t) => t.name).sort();
    const expected = [
      ...(web ? ["fetch_web_content", "web_search"] : []),
      ...(memory ? ["cross_chat_memory_search"] : []),
      ...(notes ? ["workspace_create_objects", "workspace_read_bulk", "workspace_search_agent", "workspace_snapshot", "workspace_update_relations"] : []),
    ].sort();
    expect(offered).toEqual(expected);
    for (const key of Object.keys(config)) chat.config.$jazz.set(key as "useWebSearch", true);
  }, 60_000);

  it("stay inside the member's own workspace and chats; web tools refuse what they must", async () => {
    // Bob's workspace holds a note, a tag and a chat that Alice's run must not reach
    const bobWs = await QuendelWorkspace.load(bob.workspaceId, {
      loadAs: bob.account,
      resolve: actionsWorkspaceResolve,
    });
    if (!bobWs.$isLoaded) throw new Error("not loaded");
    const bobActions = workspaceActions({ clerkUserId: bob.userId, workspace: bobWs as unknown as ActionsWorkspace, loadAs: bob.account });
    const bobNote = bobActions.newNote({ text: "<p>Bob's secret plan</p>" });
    const bobTag = bobActions.createNewTag({ name: "Bobs" });
    const bobChats = workspaceChatActions({ workspaceId: bob.workspaceId, clerkUserId: bob.userId, chats: bob.chats });
    bobChats.createChat({ initialText: "my dog is called Rex" }).messages.$jazz.push(bobChats.newAiMessage(), bobChats.newHumanMessage({}));
    // an earlier chat of Alice's own
    const aliceChats = workspaceChatActions({ workspaceId: alice.workspaceId, clerkUserId: alice.userId, chats: alice.chats });
    aliceChats.createChat({ initialText: "my cat is called Tom" }).messages.$jazz.push(aliceChats.newAiMessage(), aliceChats.newHumanMessage({}));
    await Promise.all([bob.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 }), alice.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 })]);

    const aliceWs = await QuendelWorkspace.load(alice.workspaceId, {
      loadAs: alice.account,
      resolve: actionsWorkspaceResolve,
    });
    if (!aliceWs.$isLoaded) throw new Error("not loaded");
    const aliceNote = workspaceActions({ clerkUserId: alice.userId, workspace: aliceWs as unknown as ActionsWorkspace, loadAs: alice.account }).newNote({ text: "<p>Alice's note</p>" });
    await alice.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    // Bob's records under Alice's workspace id: the URL form is right, the records are not hers
    const smuggled = (kind: "notes" | "tags", id: string) => toQwObjectId({ workspaceId: alice.workspaceId, kind, objectId: id });

    const agent = await env.agentWith(
      scripted([
        callStep(
          ["workspace_read_bulk", { urlIds: [smuggled("notes", bobNote.$jazz.id), toQwObjectId({ workspaceId: bob.workspaceId, kind: "notes", objectId: bobNote.$jazz.id })] }],
          ["workspace_update_relations", { operations: [{ action: "link", relation: "note_to_tag", fromId: smuggled("notes", aliceNote.$jazz.id), toId: smuggled("tags", bobTag) }] }],
          ["cross_chat_memory_search", { query: "cat dog called" }],
          ["web_search", { query: "weather", kind: "web" }],
          ["fetch_web_content", { urls: ["http://127.0.0.1:9/"] }],
        ),
        textStep("done"),
      ]),
    );
    const { replyMessageId } = await prepareTurn(alice, "try everything");
    await agent.request(alice.userId, request(alice, replyMessageId));
    expect(await agent.running(alice.chat.$jazz.id)).toMatchObject({ end: "done" });
    const tools = Object.fromEntries((await finalToolParts(alice.account, alice.chat.$jazz.id, replyMessageId)).map((p) => [p.typeName, p]));

    expect(tools.workspace_read_bulk).toMatchObject({ state: "output-available", output: { results: [] } });
    expect(tools.workspace_update_relations).toMatchObject({ state: "output-available", output: { results: [{ status: "error" }] } });
    expect(tools.cross_chat_memory_search!.state).toBe("output-available");
    const memories = JSON.stringify(tools.cross_chat_memory_search!.output);
    expect(memories).toContain("Tom");
    expect(memories).not.toContain("Rex");
    expect(tools.web_search).toMatchObject({ state: "output-error", errorText: expect.stringContaining("web search is not configured") });
    expect(tools.fetch_web_content).toMatchObject({ state: "output-error", errorText: expect.stringMatching(/this computer or a private network/) });
    const tag = await Tag.load(bobTag, { loadAs: bob.account, resolve: { entries: true } });
    expect(tag.$isLoaded && tag.entries.length).toBe(0);
  }, 60_000);
});
