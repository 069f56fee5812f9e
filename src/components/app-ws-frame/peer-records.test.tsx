// Records another member wrote in forms the schema does not allow (any member who may write a record
// can), seen by this member's screens: the good records still show, and the workspace stays up.
import { ChatList, Entry, QuendelWorkspace, QuendelWorkspaceMember, Quest, Tag } from "@quendelworth/jazz-schema";
import { peerWriter } from "@quendelworth/jazz-schema/testing";
import { workspaceChatActions } from "@quendelworth/shared-model";
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { co } from "jazz-tools";
import type { ReactNode } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { parse } from "yaml";
import { ChatMessagesDisplay } from "@/components/app-ai-chat/chat-messages";
import { loadNoteExport } from "@/components/app-ws-notes/note-export";
import { NotesFilterView } from "@/components/app-ws-notes-list/notes-filter-view";
import { NotesQuestsContainer } from "@/components/app-ws-quests/notes-quests-container";
import { AccountFilterSet } from "@/components/app-ws-notes-list/notes-filter-view";
import { WorkspaceMemberDialog } from "@/components/app-ws-members/workspace-member-dialog";
import { WorkspaceOnList } from "@/components/app-ws-members/workspace-on-list";
import { EntryDetailsContainer } from "@/components/objects/entry-relations";
import { renderInWorkspace, TEST_USER_ID, workspaceForEachTest } from "@/testing/workspace";
import { WorkspaceErrorBoundary } from "./workspace-frame";

const ws = workspaceForEachTest();
let peer: Awaited<ReturnType<typeof peerWriter>>;

beforeEach(async () => {
  peer = await peerWriter(ws.owner, ws.account);
});

/** A JSON value that is no text: whatever takes it as text throws. */
const NO_TEXT = { toString: 0 };
/** A time past the last one a date can hold. */
const PAST_ANY_DATE = 9e15;

const inWorkspace = (ui: ReactNode, search = "") =>
  renderInWorkspace(ws, <WorkspaceErrorBoundary onBack={() => {}}>{ui}</WorkspaceErrorBoundary>, search);
const workspaceIsUp = () => {
  expect(screen.queryByText("Unexpected error occurred")).toBeNull();
  expect(screen.queryByText(/could not be shown/)).toBeNull();
};

/** Two notes of this member's; the second links a tag, a collection and a todo item. */
async function twoNotes() {
  const good = ws.actions.newNote({ text: "<h1>Good</h1><p>kept</p>" });
  good.$jazz.set("creatorClerkUserId", TEST_USER_ID);
  const spoilt = ws.actions.newNote({ text: "<h1>Spoilt</h1><p>written over</p>" });
  spoilt.$jazz.set("creatorClerkUserId", TEST_USER_ID);
  const tag = ws.actions.createNewTag({ name: "home" });
  const collection = await ws.actions.createNewCollection({ name: "Trips", parentCollectionId: null });
  const quest = await ws.actions.newTodo({ text: "Pack" });
  const entryId = spoilt.$jazz.id;
  await ws.actions.addTagToEntry({ tagId: tag, entryId });
  await ws.actions.addCollectionToEntry({ collectionId: collection, entryId });
  await ws.actions.addQuestToEntry({ questId: quest, entryId });
  const loaded = await Entry.load(entryId, { resolve: { text: true } });
  if (!loaded.$isLoaded) throw new Error("note does not load");
  await ws.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
  return { good, spoilt, tag, collection, quest, text: loaded.text.$jazz.id };
}
type Notes = Awaited<ReturnType<typeof twoNotes>>;

// each case spoils one record the second note shows
const relationSpoilings: [string, (notes: Notes) => Promise<void>][] = [
  ["a linked tag's name is no text", ({ tag }) => peer.set(tag, "name", NO_TEXT)],
  ["a linked tag's colour is no text", ({ tag }) => peer.set(tag, "color", NO_TEXT)],
  ["a linked collection's name is no text", ({ collection }) => peer.set(collection, "name", NO_TEXT)],
  ["a linked todo item's name is no text", ({ quest }) => peer.set(quest, "name", NO_TEXT)],
];

const rowTitles = () => screen.queryAllByRole("link").map((link) => link.querySelector("span span")?.textContent);

describe("the notes list", () => {
  it.each(relationSpoilings)("%s: both notes are listed", async (_, spoil) => {
    const notes = await twoNotes();
    await spoil(notes);
    inWorkspace(<NotesFilterView />);
    await waitFor(() => expect(rowTitles()).toEqual(["Spoilt", "Good"]));
    await waitFor(() => expect(screen.getAllByTestId("note-relations")).toHaveLength(2));
    workspaceIsUp();
  });
});

describe("a note's details", () => {
  it.each([
    ...relationSpoilings,
    ["the note's text has a change stamped past any date", ({ text }: Notes) => peer.stamp(text, PAST_ANY_DATE)],
  ] as const)("%s: the other relations and the remove buttons still show", async (_, spoil) => {
    const notes = await twoNotes();
    await spoil(notes);
    inWorkspace(<EntryDetailsContainer entryId={notes.spoilt.$jazz.id} />);
    const badges = await screen.findByTestId("note-relations");
    await waitFor(() => expect(within(badges).getAllByRole("button", { name: "Remove" })).toHaveLength(3));
    expect(screen.getByRole("button", { name: "Add relation" })).toBeTruthy();
    workspaceIsUp();
  });
});

describe("a note's markdown export", () => {
  it("names a relation whose name is no text as empty, and the others as they are", async () => {
    const notes = await twoNotes();
    await peer.set(notes.quest, "completed", true);
    await peer.set(notes.quest, "name", NO_TEXT);
    await peer.set(notes.tag, "name", 42);
    const exported = await loadNoteExport(notes.spoilt.$jazz.id, ws.account);
    const front = parse(exported.markdown.split("\n\n---\n")[0]!.slice(4));
    expect(front).toMatchObject({ title: "Spoilt", collections: ["Trips"], tags: [""], todo_items: [" ✓"] });
  });
});

describe("the pickers of a note", () => {
  // a picker finds an entry by its name as text: one that is a number failed the search itself
  it.each([
    ["Add tag", "a tag's name is a number", ({ tag }: Notes) => peer.set(tag, "name", 42)],
    ["Add tag", "a tag's keywords hold a number", async ({ tag }: Notes) => {
      const loaded = await Tag.load(tag, { resolve: { keywords: true } });
      if (!loaded.$isLoaded) throw new Error("tag does not load");
      await peer.append(loaded.keywords.$jazz.id, 7);
    }],
    ["Add to Collection", "a collection's name is a number", ({ collection }: Notes) => peer.set(collection, "name", 42)],
    ["Add to Todo Item", "a todo item's name is a number", ({ quest }: Notes) => peer.set(quest, "name", 42)],
  ] as const)("%s, when %s, lists every entry", async (picker, _, spoil) => {
    const notes = await twoNotes();
    await spoil(notes);
    inWorkspace(<EntryDetailsContainer entryId={notes.good.$jazz.id} />);
    fireEvent.click(await screen.findByRole("button", { name: picker }));
    await waitFor(() => expect(screen.getAllByRole("option")).toHaveLength(1));
    workspaceIsUp();
  });

  it("the tag picker searches past a tag whose name is a hundred thousand letters long", async () => {
    const notes = await twoNotes();
    ws.actions.createNewTag({ name: "work" });
    await peer.set(notes.tag, "name", "homework ".repeat(11_112));
    inWorkspace(<EntryDetailsContainer entryId={notes.good.$jazz.id} />);
    fireEvent.click(await screen.findByRole("button", { name: "Add tag" }));
    fireEvent.change(await screen.findByPlaceholderText("Search or create tags..."), { target: { value: "workz" } });
    expect(await screen.findByRole("button", { name: 'Create tag "workz"' })).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("Search or create tags..."), { target: { value: "work" } });
    await waitFor(() => expect(screen.getAllByRole("option")).toHaveLength(2));
  });

  it("the member picker lists the members whose records read, and leaves out one without a sign-in id", async () => {
    const workspace = await QuendelWorkspace.load(ws.workspaceId, { resolve: { members: true } });
    if (!workspace.$isLoaded) throw new Error("workspace does not load");
    const ids: string[] = [];
    for (const [clerkId, name] of [[TEST_USER_ID, "Alice"], ["user_bob", "Bob"], ["user_carol", "Carol"]]) {
      const member = QuendelWorkspaceMember.create(
        { version: 3, deleted: false, name: name!, clerkId: clerkId!, jazzAccountId: "", profile: co.richText().create("", ws.owner), chats: ChatList.create([], ws.owner) },
        ws.owner,
      );
      workspace.members.$jazz.set(clerkId!, member);
      ids.push(member.$jazz.id);
    }
    await ws.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    await peer.set(ids[1]!, "name", 42);
    await peer.set(ids[2]!, "clerkId", NO_TEXT);
    inWorkspace(<AccountFilterSet />);
    fireEvent.click(await screen.findByRole("button", { name: "My notes" }));
    await waitFor(() => expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Select All", "Alice (me)", ""]));
    workspaceIsUp();
  });
});

describe("the todo list", () => {
  it.each([
    ["name", NO_TEXT],
    ["completed", NO_TEXT],
  ] as const)("an item whose %s is an object reads as empty, and the other items stay", async (key, value) => {
    const kept = await ws.actions.newTodo({ text: "Kept" });
    const spoilt = await ws.actions.newTodo({ text: "Spoilt" });
    await ws.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    await peer.set(spoilt, key, value);
    inWorkspace(<NotesQuestsContainer />);
    await waitFor(() => expect(document.querySelectorAll("[data-quest-row]")).toHaveLength(2));
    const row = (id: string) => document.querySelector(`[data-quest-row="${id}"]`) as HTMLElement;
    expect(within(row(kept)).getByRole("textbox", { name: "Todo Item name" })).toHaveProperty("value", "Kept");
    expect(within(row(spoilt)).getByRole("checkbox", { name: "Completed" }).getAttribute("data-state")).toBe("unchecked");
    workspaceIsUp();
  });

  it("keeps the stored name as it is while it shows, and saves this member's new name over it", async () => {
    const spoilt = await ws.actions.newTodo({ text: "Spoilt" });
    await ws.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    await peer.set(spoilt, "name", NO_TEXT);
    inWorkspace(<NotesQuestsContainer />);
    const field = await screen.findByRole("textbox", { name: "Todo Item name" });
    expect(field).toHaveProperty("value", "");
    const stored = async () => {
      const quest = await Quest.load(spoilt);
      return quest.$isLoaded ? quest.$jazz.raw.get("name") : undefined;
    };
    expect(await stored()).toEqual(NO_TEXT);
    fireEvent.change(field, { target: { value: "Renamed" } });
    expect(await stored()).toBe("Renamed");
    expect(field).toHaveProperty("value", "Renamed");
  });
});

describe("a member's dialog", () => {
  it("shows a name another member wrote as an object as empty, with the member's profile", async () => {
    const workspace = await QuendelWorkspace.load(ws.workspaceId, { resolve: { members: true } });
    if (!workspace.$isLoaded) throw new Error("workspace does not load");
    const bob = QuendelWorkspaceMember.create(
      { version: 3, deleted: false, name: "Bob", clerkId: "user_bob", jazzAccountId: "", profile: co.richText().create("<p>Keeps the lighthouse</p>", ws.owner), chats: ChatList.create([], ws.owner) },
      ws.owner,
    );
    workspace.members.$jazz.set("user_bob", bob);
    await ws.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    await peer.set(bob.$jazz.id, "name", NO_TEXT);
    inWorkspace(<WorkspaceMemberDialog />, "?memberId=user_bob");
    await waitFor(() => expect(document.querySelector(".tiptap")?.textContent).toContain("Keeps the lighthouse"));
    expect(screen.getByText("Workspace member")).toBeTruthy();
    workspaceIsUp();
  });
});

describe("a workspace on the workspace list", () => {
  it("whose name is no text and whose invitations hold a number shows without them, with its members", async () => {
    const workspace = await QuendelWorkspace.load(ws.workspaceId, { resolve: { invitatedEmails: true } });
    if (!workspace.$isLoaded) throw new Error("workspace does not load");
    workspace.invitatedEmails.$jazz.push("carol@example.org");
    await ws.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    await peer.set(ws.workspaceId, "name", NO_TEXT);
    await peer.append(workspace.invitatedEmails.$jazz.id, 42);
    inWorkspace(<WorkspaceOnList workspace={workspace} canManage={false} />);
    fireEvent.click(await screen.findByRole("button", { name: "Expand" }));
    expect(await screen.findByText("carol@example.org (Invitation)")).toBeTruthy();
    expect(screen.getAllByText("<unnamed member>").length).toBeGreaterThan(0);
    workspaceIsUp();
  });
});

describe("the chat", () => {
  async function chatOfTwo() {
    const workspace = await QuendelWorkspace.load(ws.workspaceId, { resolve: { members: true } });
    if (!workspace.$isLoaded) throw new Error("workspace does not load");
    const chats = ChatList.create([], ws.owner);
    const member = QuendelWorkspaceMember.create(
      { version: 3, deleted: false, name: "Alice", clerkId: TEST_USER_ID, jazzAccountId: ws.account.$jazz.id, profile: co.richText().create("", ws.owner), chats },
      ws.owner,
    );
    workspace.members.$jazz.set(TEST_USER_ID, member);
    const actions = workspaceChatActions({ workspaceId: ws.workspaceId, clerkUserId: TEST_USER_ID, chats: chats as never });
    const chat = actions.createChat({});
    const question = actions.newHumanMessage({ text: "question" });
    const answer = actions.newAiMessage();
    answer.parts.$jazz.push(actions.newTextPart({ text: "answer" }) as never);
    chat.messages.$jazz.splice(0, 0, question as never, answer as never);
    await ws.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    return { chat, question, answer };
  }

  it.each([
    ["a message's role is no text", ({ answer }) => peer.set(answer.$jazz.id, "role", NO_TEXT)],
    ["the chat's error is no text", ({ chat }) => peer.set(chat.$jazz.id, "errorText", NO_TEXT).then(() => peer.set(chat.$jazz.id, "state", "error"))],
  ] as [string, (c: Awaited<ReturnType<typeof chatOfTwo>>) => Promise<void>][])("%s: the messages still show", async (_, spoil) => {
    const chat = await chatOfTwo();
    await spoil(chat);
    inWorkspace(<ChatMessagesDisplay chatId={chat.chat.$jazz.id} />);
    expect(await screen.findByText("question")).toBeTruthy();
    expect(await screen.findByText("answer")).toBeTruthy();
    workspaceIsUp();
  });
});
