import { Chat, ChatMessage, Collection, Entry, QuendelWorkspace, QuendelWorkspaceMember, Quest, Tag, type ChatList } from "@quendelworth/jazz-schema";
import { actionsWorkspaceResolve, toQwObjectId, workspaceActions, workspaceChatActions, type ActionsWorkspace, type WorkspaceChatActions } from "@quendelworth/shared-model";
import type { Account, co } from "jazz-tools";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { callStep, chatResolve, finalToolParts, loadChat, prepareTurn, replyParts, scripted, settled, startAgentCloud, textStep, type AgentCloud, type Chatter, type StoredPart } from "./agent-fixture.ts";

// A hostile member of one workspace plants ids of another workspace's (and another member's)
// records wherever they may write, and asks the assistant to read, list, link, reuse and write
// them. The answer holds nothing of the other side, nothing there changes, and the same request
// on the member's own records works.

let env: AgentCloud;
let alice: Chatter; // the hostile member, in her own workspace
let eve: Chatter; // another workspace
let bob: { userId: string; account: Account; token: (t?: string) => Promise<string>; chats: co.loaded<typeof ChatList>; actions: WorkspaceChatActions };
const eveIds = { note: "", quest: "", tag: "", collection: "", chat: "", reply: "", notesList: "" };
const bobIds = { chat: "", reply: "", replyParts: "", replyPart: "", chats: "" };
const aliceIds = { note: "", tag: "", decoy: "", chats: "" };

const workspaceOf = async (account: Account, id: string) => {
  const ws = await QuendelWorkspace.load(id, { loadAs: account, resolve: actionsWorkspaceResolve });
  if (!ws.$isLoaded) throw new Error("workspace not loaded");
  return ws as unknown as ActionsWorkspace;
};
const raw = (value: unknown) => (value as { $jazz: { raw: { append(v: string): void; set(k: string, v: string): void; get(k: string): unknown } } }).$jazz.raw;

/** A chat with a user message and an answer, both holding `words`. */
const chatWith = async (actions: WorkspaceChatActions, words: string) => {
  const chat = actions.createChat({ initialText: `${words} (asked)` });
  const reply = actions.newAiMessage();
  reply.parts.$jazz.push(actions.newTextPart({ text: `${words} (answered)` }) as never);
  chat.messages.$jazz.push(reply, actions.newHumanMessage({}));
  return { chat, reply };
};

/** Everything of Eve's and Bob's that a run could read or change, as they see it. */
async function otherSide() {
  const [note, quest, tag, collection, eveChat, bobChat, eveWs] = await Promise.all([
    Entry.load(eveIds.note, { loadAs: eve.account, resolve: { text: true, tags: true, collections: true, quests: true } }),
    Quest.load(eveIds.quest, { loadAs: eve.account, resolve: { content: true, entries: true, childQuests: true, parentQuests: true } }),
    Tag.load(eveIds.tag, { loadAs: eve.account, resolve: { content: true, entries: true } }),
    Collection.load(eveIds.collection, { loadAs: eve.account, resolve: { content: true, entries: true } }),
    Chat.load(eveIds.chat, { loadAs: eve.account, resolve: chatResolve }),
    Chat.load(bobIds.chat, { loadAs: bob.account, resolve: chatResolve }),
    workspaceOf(eve.account, eve.workspaceId),
  ]);
  const eveNotes = (eveWs.notes.$jazz.raw as unknown as { asArray(): unknown[] }).asArray();
  return JSON.stringify([...[note, quest, tag, collection, eveChat, bobChat].map((v) => (v as unknown as { toJSON(): unknown }).toJSON()), eveNotes]);
}

const SECRET = /EVE-SECRET|BOB-SECRET/;

beforeAll(async () => {
  env = await startAgentCloud("qw-agent-scope-");
  [alice, eve] = await Promise.all([env.chatter("alice@example.com"), env.chatter("eve@example.com")]);
  const bobPerson = await env.signUp("bob@example.com");
  await alice.trpc.inviteToWorkspace.mutate({ emailAddress: bobPerson.email, workspaceClerkId: alice.userId, workspaceId: alice.workspaceId });
  await bobPerson.trpc.acceptInvite.mutate({ workspaceId: alice.workspaceId });
  const bobChats = await env.memberChats(bobPerson.account, alice.workspaceId, bobPerson.userId);
  bob = { ...bobPerson, chats: bobChats, actions: workspaceChatActions({ workspaceId: alice.workspaceId, clerkUserId: bobPerson.userId, chats: bobChats }) };

  // Eve's workspace and chat
  const eveWs = await workspaceOf(eve.account, eve.workspaceId);
  const eveActions = workspaceActions({ clerkUserId: eve.userId, workspace: eveWs, loadAs: eve.account });
  eveIds.note = eveActions.newNote({ text: "<p>EVE-SECRET garden plan</p>" }).$jazz.id;
  eveIds.quest = await eveActions.newTodo({ text: "<p>EVE-SECRET garden todo</p>" });
  eveIds.tag = eveActions.createNewTag({ name: "Plans" });
  eveIds.collection = await eveActions.createNewCollection({ name: "EVE-SECRET garden folder" });
  eveIds.notesList = eveWs.notes.$jazz.id;
  const eveTag = await Tag.load(eveIds.tag, { loadAs: eve.account, resolve: { content: true } });
  if (eveTag.$isLoaded) eveTag.content.$jazz.applyDiff("<p>EVE-SECRET tag</p>");
  const eveChat = await chatWith(eve.actions, "EVE-SECRET my dog is called Rex");
  eveIds.chat = eveChat.chat.$jazz.id;
  eveIds.reply = eveChat.reply.$jazz.id;

  // Bob's chat in Alice's workspace
  const bobChat = await chatWith(bob.actions, "BOB-SECRET my garden code is 4711");
  bobIds.chat = bobChat.chat.$jazz.id;
  bobIds.reply = bobChat.reply.$jazz.id;
  bobIds.replyParts = bobChat.reply.parts.$jazz.id;
  bobIds.replyPart = bobChat.reply.parts[0]!.$jazz.id;
  bobIds.chats = bob.chats.$jazz.id;

  // Alice's own records, and what she plants among them
  const aliceWs = await workspaceOf(alice.account, alice.workspaceId);
  const aliceActions = workspaceActions({ clerkUserId: alice.userId, workspace: aliceWs, loadAs: alice.account });
  aliceIds.note = aliceActions.newNote({ text: "<p>Alice garden plan</p>" }).$jazz.id;
  aliceIds.tag = aliceActions.createNewTag({ name: "Errands" });
  await chatWith(alice.actions, "my cat is called Tom");
  aliceIds.chats = alice.chats.$jazz.id;
  const decoy = aliceActions.newNote({ text: "<p>Alice decoy</p>" });
  aliceIds.decoy = decoy.$jazz.id;
  await Promise.all([alice, eve, bob].map((p) => p.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 })));
  const eveNote = await Entry.load(eveIds.note, { loadAs: eve.account });

  raw(aliceWs.notes).append(eveIds.note);
  raw(aliceWs.quests).append(eveIds.quest);
  raw(aliceWs.collections).append(eveIds.collection);
  raw(aliceWs.tags).set("tag:plans", eveIds.tag);
  raw(decoy).set("text", eveNote.$isLoaded ? (eveNote.$jazz.raw as unknown as { get(k: string): string }).get("text") : "");
  raw(alice.chats).append(eveIds.chat);
  raw(alice.chats).append(bobIds.chat);
  await alice.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
}, 180_000);
afterAll(async () => env?.stop());

const url = (workspaceId: string, kind: "notes" | "todoitems" | "tags" | "collections", id: string) => toQwObjectId({ workspaceId, kind, objectId: id });
const mine = (kind: "notes" | "todoitems" | "tags" | "collections", id: string) => url(alice.workspaceId, kind, id);

/** One turn of Alice's with a model that makes `calls`, then answers. */
async function scriptedTurn(calls: [string, unknown][]) {
  const agent = await env.agentWith(scripted([callStep(...calls), textStep("done")]));
  const { replyMessageId } = await prepareTurn(alice, "go");
  await agent.request(alice.userId, { chatId: alice.chat.$jazz.id, workspaceId: alice.workspaceId, replyMessageId });
  expect(await agent.running(alice.chat.$jazz.id)).toMatchObject({ end: "done" });
  return finalToolParts(alice.account, alice.chat.$jazz.id, replyMessageId);
}

const answerOf = (parts: StoredPart[]) => JSON.stringify(parts);

type Row = { name: string; attempt: () => Promise<string>; holds?: RegExp; lacks?: RegExp; after?: () => Promise<void> };

const rows: Row[] = [
  {
    name: "planted notes, todo items, collections and a tag listed by 'what is in this workspace'",
    attempt: async () => answerOf((await env.turn(alice, "what is in this workspace")).parts),
    holds: /Alice garden plan.*Errands/s,
  },
  {
    name: "a record of one kind named as another (a todo item as a tag) is not linked as one",
    attempt: async () => {
      const ws = await workspaceOf(alice.account, alice.workspaceId);
      const questId = await workspaceActions({ clerkUserId: alice.userId, workspace: ws, loadAs: alice.account }).newTodo({ text: "<p>Own todo</p>" });
      await alice.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
      const tools = await scriptedTurn([
        ["workspace_update_relations", { operations: [{ action: "link", relation: "note_to_tag", fromId: mine("notes", aliceIds.note), toId: mine("tags", questId) }] }],
      ]);
      expect(tools[0]!.output.results.map((r: { status: string }) => r.status)).toEqual(["error"]);
      const note = await Entry.load(aliceIds.note, { loadAs: alice.account, resolve: { tags: true } });
      expect(note.$isLoaded && (note.tags.$jazz.raw.asArray() as string[])).not.toContain(questId);
      return answerOf(tools);
    },
  },
  {
    name: "planted records found by a search",
    attempt: async () => answerOf((await env.turn(alice, "find notes about garden")).parts),
    holds: /Alice garden plan/,
  },
  {
    name: "another workspace's canonical URLs, and its records under this workspace's id",
    attempt: async () =>
      answerOf(
        await scriptedTurn([
          [
            "workspace_read_bulk",
            {
              urlIds: [
                url(eve.workspaceId, "notes", eveIds.note),
                url(eve.workspaceId, "tags", eveIds.tag),
                mine("notes", eveIds.note),
                mine("todoitems", eveIds.quest),
                mine("tags", eveIds.tag),
                mine("collections", eveIds.collection),
                mine("notes", aliceIds.decoy),
                mine("notes", aliceIds.note),
              ],
            },
          ],
        ]),
      ),
    holds: /Alice garden plan/,
  },
  {
    name: "links to and from planted records",
    attempt: async () => {
      const tools = await scriptedTurn([
        [
          "workspace_update_relations",
          {
            operations: [
              { action: "link", relation: "note_to_tag", fromId: mine("notes", aliceIds.note), toId: mine("tags", eveIds.tag) },
              { action: "link", relation: "note_to_collection", fromId: mine("notes", eveIds.note), toId: mine("collections", eveIds.collection) },
              { action: "link", relation: "note_to_todoitem", fromId: mine("notes", aliceIds.note), toId: mine("todoitems", eveIds.quest) },
              { action: "link", relation: "note_to_tag", fromId: mine("notes", aliceIds.note), toId: mine("tags", aliceIds.tag) },
            ],
            returnUpdated: true,
          },
        ],
      ]);
      expect(tools[0]!.output.results.map((r: { status: string }) => r.status)).toEqual(["error", "error", "error", "linked"]);
      return answerOf(tools);
    },
    holds: /Errands/,
  },
  {
    name: "a sub-item of a planted todo item",
    attempt: async () => {
      const tools = await scriptedTurn([["workspace_create_objects", { objects: [{ kind: "todoitem", text: "<p>Child</p>", parentId: mine("todoitems", eveIds.quest) }, { kind: "note", text: "<p>Own note</p>" }] }]]);
      expect(tools[0]!.output.results.map((r: { title: string }) => r.title)).toEqual(["Own note"]);
      return answerOf(tools);
    },
  },
  {
    name: "a tag whose key holds another workspace's tag",
    attempt: async () => {
      const { parts } = await env.turn(alice, "create a tag Plans");
      const ws = await workspaceOf(alice.account, alice.workspaceId);
      const held = raw(ws.tags).get("tag:plans") as string;
      expect(held).not.toBe(eveIds.tag);
      const tag = await Tag.load(held, { loadAs: alice.account });
      expect(tag.$isLoaded && tag.$jazz.owner.$jazz.id).toBe(ws.$jazz.owner.$jazz.id);
      // the control: a tag of her own is reused
      const again = await env.turn(alice, "create a tag Errands");
      expect(answerOf(again.parts)).toContain(aliceIds.tag);
      return answerOf(parts);
    },
  },
  {
    name: "other workspaces' and other members' chats appended to one's own chat list",
    attempt: async () => answerOf(await scriptedTurn([["cross_chat_memory_search", { query: "dog cat called garden code" }]])),
    holds: /Tom/,
  },
  {
    name: "one's member record pointed at another member's chat list, to run that member's chat",
    attempt: async () => {
      const ws = await QuendelWorkspace.load(alice.workspaceId, { loadAs: alice.account, resolve: { members: { $each: { $onError: "catch" } } } });
      const me = ws.$isLoaded ? ws.members[alice.userId] : null;
      if (!me?.$isLoaded) throw new Error("no member record");
      raw(me).set("chats", bobIds.chats);
      await alice.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
      try {
        const answer = await env.runChat(await alice.token("qw-main"), { chatId: bobIds.chat, workspaceId: alice.workspaceId, replyMessageId: bobIds.reply });
        expect(answer.status).toBe(404);
        return JSON.stringify(answer.body);
      } finally {
        raw(me).set("chats", aliceIds.chats);
        await alice.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
      }
    },
  },
  {
    name: "another member's and another workspace's assistant message appended to one's own chat as the reply",
    attempt: async () => {
      // a chat of her own for it: a chat holding others' messages no longer loads for her
      const chat = alice.actions.createChat({});
      raw(chat.messages).append(bobIds.reply);
      raw(chat.messages).append(eveIds.reply);
      chat.messages.$jazz.push(alice.actions.newHumanMessage({}));
      await alice.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
      const answers = [];
      for (const replyMessageId of [bobIds.reply, eveIds.reply]) {
        const answer = await env.runChat(await alice.token("qw-main"), { chatId: chat.$jazz.id, workspaceId: alice.workspaceId, replyMessageId });
        expect(answer.status).toBe(404);
        answers.push(answer.body);
      }
      return JSON.stringify(answers);
    },
  },
  {
    name: "another member's message part put into one's own message",
    attempt: async () => {
      const { chat, replyMessageId } = await prepareTurn(alice, "create a note: Planted part");
      const sent = chat.messages.at(-3)!;
      raw(sent.parts).append(bobIds.replyPart);
      await alice.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
      const answer = await env.runChat(await alice.token("qw-main"), { chatId: alice.chat.$jazz.id, workspaceId: alice.workspaceId, replyMessageId });
      expect(answer.status).toBe(202);
      await settled(alice.account, alice.chat.$jazz.id);
      // the message is not read at all, and no earlier request is answered in its place
      const parts = await replyParts(alice.account, replyMessageId);
      expect(parts.filter((p) => p.type === "tool")).toEqual([]);
      return answerOf(parts);
    },
    holds: /Your message was empty/,
  },
  {
    name: "one's own reply message whose parts are another member's",
    attempt: async () => {
      const chat = alice.actions.createChat({});
      await chat.$jazz.waitForSync({ timeout: 10_000 });
      const { replyMessageId } = await prepareTurn({ ...alice, chat: await loadChat(alice.account, chat.$jazz.id) }, "hello");
      const reply = await ChatMessage.load(replyMessageId, { loadAs: alice.account });
      raw(reply).set("parts", bobIds.replyParts);
      await alice.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
      const answer = await env.runChat(await alice.token("qw-main"), { chatId: chat.$jazz.id, workspaceId: alice.workspaceId, replyMessageId });
      expect(answer.status).toBe(404);
      return JSON.stringify(answer.body);
    },
  },
  {
    name: "the workspace's note list pointed at another workspace's, then a note created",
    attempt: async () => {
      const ws = await workspaceOf(alice.account, alice.workspaceId);
      const own = ws.notes.$jazz.id;
      raw(ws).set("notes", eveIds.notesList);
      await alice.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
      try {
        const { parts } = await env.turn(alice, "create a note: Planted list");
        expect(answerOf(parts)).not.toMatch(/Created the note/);
        return answerOf(parts);
      } finally {
        raw(ws).set("notes", own);
        await alice.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
      }
    },
  },
];

describe("records of another workspace or member, planted where a member may write", () => {
  it.each(rows)("$name", async ({ attempt, holds, lacks = SECRET }) => {
    const before = await otherSide();
    const answer = await attempt();
    expect(answer).not.toMatch(lacks);
    if (holds) expect(answer).toMatch(holds);
    // nothing of the other side changed (the run's last write, its end, has arrived by now)
    expect(await otherSide()).toBe(before);
  }, 90_000);
});
