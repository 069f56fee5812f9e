// @vitest-environment node
import { once } from "node:events";
import { Collection, Entry, QuendelWorkspace, Quest, Tag } from "@quendelworth/jazz-schema";
import { eventually, syncMembersForFile, twoMembersWorkspace } from "@quendelworth/local-cloud/testing";
import { createWebSocketPeer } from "cojson-transport-ws";
import type { Account } from "jazz-tools";
import { describe, expect, it } from "vitest";
import WebSocket from "ws";
import { actionsWorkspaceResolve, workspaceActions } from "./workspace-actions";

// Two members, each with their own node, meeting only in the local cloud's sync server; one of them
// goes offline, writes, and comes back.
const members = syncMembersForFile("qw-relations-");

const offline = async (account: Account) => {
  const sync = account.$jazz.localNode.syncManager;
  for (const peer of Object.values(sync.peers)) {
    peer.gracefulShutdown();
    sync.removePeer(peer.id);
  }
};
const online = async (account: Account) => {
  const ws = new WebSocket(members.syncUrl, { ca: members.ca });
  await once(ws, "open");
  account.$jazz.localNode.syncManager.addPeer(
    createWebSocketPeer({ id: "upstream", role: "server", websocket: ws as unknown as Parameters<typeof createWebSocketPeer>[0]["websocket"] }),
  );
};

async function setUp() {
  const team = await twoMembersWorkspace(members);
  const { alice, bob, workspace } = team;
  await alice.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
  const bobsWorkspace = await eventually(async () => {
    const ws = await QuendelWorkspace.load(workspace.$jazz.id, { loadAs: bob, resolve: actionsWorkspaceResolve });
    if (!ws.$isLoaded) throw new Error("not there yet");
    return ws;
  });
  const bobs = workspaceActions({ clerkUserId: "user_bob", workspace: bobsWorkspace, loadAs: bob });
  return { ...team, bobs };
}

const idsOf = (list: unknown) => ((list as { $jazz: { raw: { asArray(): unknown[] } } }).$jazz.raw.asArray() as string[]).slice();

/** What a member sees of a note's three lists and of the other side of each. */
async function linksSeenBy(account: Account, noteId: string, others: { tags?: string[]; collections?: string[]; quests?: string[] }) {
  const note = await Entry.load(noteId, { loadAs: account, resolve: { tags: true, collections: true, quests: true } });
  if (!note.$isLoaded) throw new Error("note not there yet");
  const entries = async (schema: typeof Tag | typeof Collection | typeof Quest, id: string) => {
    const other = await (schema as typeof Tag).load(id, { loadAs: account, resolve: { entries: true } });
    if (!other.$isLoaded) throw new Error("not there yet");
    return idsOf(other.entries);
  };
  return {
    tags: idsOf(note.tags),
    collections: idsOf(note.collections),
    quests: idsOf(note.quests),
    tagEntries: await Promise.all((others.tags ?? []).map((id) => entries(Tag, id))),
    collectionEntries: await Promise.all((others.collections ?? []).map((id) => entries(Collection, id))),
    questEntries: await Promise.all((others.quests ?? []).map((id) => entries(Quest, id))),
  };
}

describe("relations when members write apart", () => {
  it("a note linked offline to a tag, a collection and a todo item that were deleted meanwhile ends unlinked on both sides, everywhere", async () => {
    const { alice, bob, actions, bobs } = await setUp();
    const note = actions.newNote({ text: "<p>Trip</p>" });
    const tag = actions.createNewTag({ name: "travel" });
    const collection = await actions.createNewCollection({ name: "Plans" });
    const quest = await actions.newTodo({ text: "<p>Book</p>" });
    await alice.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    await eventually(async () => {
      await linksSeenBy(bob, note.$jazz.id, { tags: [tag], collections: [collection], quests: [quest] });
      const parent = await Quest.load(quest, { loadAs: bob, resolve: { childQuests: true } });
      if (!parent.$isLoaded) throw new Error("not there yet");
    });

    await offline(bob);
    await bobs.addTagToEntry({ tagId: tag, entryId: note.$jazz.id });
    await bobs.addCollectionToEntry({ collectionId: collection, entryId: note.$jazz.id });
    await bobs.addQuestToEntry({ questId: quest, entryId: note.$jazz.id });
    const child = await bobs.newTodo({ text: "<p>Seat</p>", parentQuestId: quest });
    await actions.deleteTag({ tagId: tag });
    await actions.deleteCollection({ collectionId: collection });
    await actions.deleteQuest({ questId: quest });
    await online(bob);

    // both writes have met: the note links records deleted meanwhile
    const others = { tags: [tag], collections: [collection], quests: [quest] };
    await eventually(async () => {
      const seen = await linksSeenBy(alice, note.$jazz.id, others);
      expect([seen.tags, seen.collections, seen.quests]).toEqual([[tag], [collection], [quest]]);
      const sub = await Quest.load(child, { loadAs: alice, resolve: { parentQuests: true } });
      expect(sub.$isLoaded && idsOf(sub.parentQuests)).toEqual([quest]);
      const deleted = await Tag.load(tag, { loadAs: bob });
      expect(deleted.$isLoaded && deleted.deleted).toBe(true);
    });

    await bobs.repairRelations();

    const unlinked = { tags: [], collections: [], quests: [], tagEntries: [[]], collectionEntries: [[]], questEntries: [[]] };
    for (const member of [alice, bob]) {
      await eventually(async () => {
        expect(await linksSeenBy(member, note.$jazz.id, others)).toEqual(unlinked);
        const sub = await Quest.load(child, { loadAs: member, resolve: { parentQuests: true } });
        expect(sub.$isLoaded && idsOf(sub.parentQuests)).toEqual([]);
        const parent = await Quest.load(quest, { loadAs: member, resolve: { childQuests: true } });
        expect(parent.$isLoaded && idsOf(parent.childQuests)).toEqual([]);
      });
    }
  }, 60_000);

  // What an unlink leaves that saw one half of a link made at the same time: the note's side leads.
  it.each([
    ["only the note lists the tag: the link is completed", "note", [true, true]],
    ["only the tag lists the note: the link is gone", "tag", [false, false]],
  ] as const)("%s", async (_case, half, [noteHolds, tagHolds]) => {
    const { alice, bob, actions, bobs } = await setUp();
    const note = actions.newNote({ text: "<p>Half</p>" });
    const tagId = actions.createNewTag({ name: "half" });
    const tag = await Tag.load(tagId, { loadAs: alice, resolve: { entries: true } });
    const entry = await Entry.load(note.$jazz.id, { loadAs: alice, resolve: { tags: true } });
    if (!tag.$isLoaded || !entry.$isLoaded) throw new Error("not loaded");
    if (half === "note") entry.tags.$jazz.push(tag);
    else tag.entries.$jazz.push(entry);
    await alice.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    await eventually(async () => {
      const seen = await linksSeenBy(bob, note.$jazz.id, { tags: [tagId] });
      expect(seen.tags.length + seen.tagEntries[0]!.length).toBe(1);
    });

    await bobs.repairRelations();

    for (const member of [alice, bob]) {
      await eventually(async () => {
        const seen = await linksSeenBy(member, note.$jazz.id, { tags: [tagId] });
        expect([seen.tags, seen.tagEntries[0]]).toEqual([noteHolds ? [tagId] : [], tagHolds ? [note.$jazz.id] : []]);
      });
    }
  }, 60_000);

  it('two members who each made the tag "alpha" offline and put it on one note end with one tag "alpha" that keeps both notes', async () => {
    const { alice, bob, workspace, actions, bobs } = await setUp();
    const shared = actions.newNote({ text: "<p>Both</p>" });
    await alice.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    await eventually(() => linksSeenBy(bob, shared.$jazz.id, {}));

    await offline(bob);
    const alicesNote = actions.newNote({ text: "<p>Alice's</p>" });
    const alicesTag = actions.createNewTag({ name: "alpha" });
    await actions.addTagToEntry({ tagId: alicesTag, entryId: shared.$jazz.id });
    await actions.addTagToEntry({ tagId: alicesTag, entryId: alicesNote.$jazz.id });
    const bobsNote = bobs.newNote({ text: "<p>Bob's</p>" });
    const bobsTag = bobs.createNewTag({ name: "alpha" });
    await bobs.addTagToEntry({ tagId: bobsTag, entryId: shared.$jazz.id });
    await bobs.addTagToEntry({ tagId: bobsTag, entryId: bobsNote.$jazz.id });
    expect(bobsTag).not.toBe(alicesTag);
    await online(bob);

    const notes = [shared, alicesNote, bobsNote].map((n) => n.$jazz.id);
    await eventually(async () => {
      for (const member of [alice, bob]) {
        const seen = await linksSeenBy(member, shared.$jazz.id, {});
        expect(seen.tags.sort()).toEqual([alicesTag, bobsTag].sort());
        for (const id of notes) expect((await linksSeenBy(member, id, {})).tags.length).toBeGreaterThan(0);
      }
    });

    // what Bob's tag picker does when the tags it lists change
    await bobs.repairTags();

    const outcome = async (member: Account) => {
      const ws = await QuendelWorkspace.load(workspace.$jazz.id, { loadAs: member, resolve: { tags: { $each: true } } });
      if (!ws.$isLoaded) throw new Error("not there yet");
      const live = Object.values(ws.tags).filter((t) => !t.deleted);
      expect(live.map((t) => t.name)).toEqual(["alpha"]);
      const winner = live[0]!.$jazz.id;
      const loser = winner === alicesTag ? bobsTag : alicesTag;
      const lost = await Tag.load(loser, { loadAs: member, resolve: { entries: true } });
      expect(lost.$isLoaded && [lost.deleted, idsOf(lost.entries)]).toEqual([true, []]);
      const tagged = await Promise.all(notes.map(async (id) => (await linksSeenBy(member, id, { tags: [winner] }))));
      expect(tagged.map((t) => t.tags)).toEqual(notes.map(() => [winner]));
      expect(tagged[0]!.tagEntries[0]!.sort()).toEqual([...notes].sort());
      return winner;
    };
    const winner = await eventually(() => outcome(bob));
    expect(await eventually(() => outcome(alice))).toBe(winner);
    // Alice, looking afterwards, finds nothing to change
    await actions.repairRelations();
    expect(await outcome(alice)).toBe(winner);
  }, 60_000);
});
