// @vitest-environment node
import { Entry, QuendelWorkspace, Quest } from "@quendelworth/jazz-schema";
import { eventually, syncMembersForFile, twoMembersWorkspace } from "@quendelworth/local-cloud/testing";
import { describe, expect, it } from "vitest";
import { deleteQuestTree, questLinksLoader, questsDeletedWith, type QuestLinks } from "./quest-tree";

/** A graph given as "parent>child" edges; ids listed in `unreadable` cannot be loaded. */
const graph = (edges: string[], unreadable: string[] = []) => {
  const links = new Map<string, QuestLinks>();
  const at = (id: string) => links.get(id) ?? (links.set(id, { childIds: [], parentIds: [] }), links.get(id)!);
  for (const edge of edges) {
    const [parent, child] = edge.split(">") as [string, string];
    at(parent).childIds.push(child);
    at(child).parentIds.push(parent);
  }
  return async (id: string) => (unreadable.includes(id) ? null : (links.get(id) ?? { childIds: [], parentIds: [] }));
};

describe("what goes with a deleted todo item", () => {
  it.each<[string, string[], string, string[], string[]?]>([
    ["a single item", [], "a", ["a"]],
    ["a chain, deepest first", ["a>b", "b>c"], "a", ["c", "b", "a"]],
    ["two children and a grandchild", ["a>b", "a>c", "c>d"], "a", ["d", "c", "b", "a"]],
    ["a sub item of the deleted one", ["a>b", "b>c"], "b", ["c", "b"]],
    ["a child that also hangs under a kept item stays, with what is under it", ["a>b", "x>b", "b>c", "a>d"], "a", ["d", "a"]],
    ["a child under two deleted parents goes", ["a>b", "a>c", "b>d", "c>d"], "a", ["d", "c", "b", "a"]],
    ["a cycle below the item ends", ["a>b", "b>c", "c>b"], "a", ["c", "b", "a"]],
    ["a cycle through the item itself", ["a>b", "b>a"], "a", ["b", "a"]],
    ["an unreadable child is left alone", ["a>b", "a>c"], "a", ["c", "a"], ["b"]],
    ["an unreadable item is still handed over", ["a>b"], "a", ["a"], ["a"]],
  ])("%s", async (_case, edges, root, going, unreadable) => {
    expect(await questsDeletedWith(root, graph(edges, unreadable))).toEqual(going);
  });
});

// Two members, each with their own node, meeting only in the local cloud's sync server.
const members = syncMembersForFile("qw-quest-tree-");

describe("deleting a todo item with sub items, seen by another member", () => {
  it("takes the sub items and every link along on both sides and keeps a sub item filed elsewhere", async () => {
    const { alice, bob, workspace, actions } = await twoMembersWorkspace(members);
    const todo = (text: string, parentQuestId?: string) => actions.newTodo({ text: `<p>${text}</p>`, parentQuestId });
    const trip = await todo("Trip");
    const tickets = await todo("Tickets", trip);
    const seats = await todo("Seats", tickets);
    const packing = await todo("Packing", trip);
    const errands = await todo("Errands");
    await actions.addChildQuest({ questId: errands, childQuestId: packing });
    const note = actions.newNote({ text: "<p>Flights</p>" });
    await actions.addQuestToEntry({ questId: seats, entryId: note.$jazz.id });
    await actions.addQuestToEntry({ questId: trip, entryId: note.$jazz.id });

    const load = questLinksLoader(alice);
    expect(await questsDeletedWith(trip, load)).toEqual([seats, tickets, trip]);
    await deleteQuestTree({ questId: trip, actions, load });

    await eventually(async () => {
      const seen = await QuendelWorkspace.load(workspace.$jazz.id, { loadAs: bob, resolve: { quests: { $each: true } } });
      if (!seen.$isLoaded) throw new Error("workspace not there yet");
      expect(seen.quests.map((q) => q.name)).toEqual(["Packing", "Errands"]);
      const gone = await Promise.all([trip, tickets, seats].map((id) => Quest.load(id, { loadAs: bob, resolve: { childQuests: true, parentQuests: true, entries: true } })));
      for (const q of gone) {
        if (!q.$isLoaded) throw new Error("deleted item not there yet");
        expect([q.deleted, q.childQuests.length, q.parentQuests.length, q.entries.length]).toEqual([true, 0, 0, 0]);
      }
      const kept = await Quest.load(packing, { loadAs: bob, resolve: { parentQuests: true } });
      expect(kept.$isLoaded && [kept.deleted, kept.parentQuests.map((p) => p.$jazz.id)]).toEqual([false, [errands]]);
      const linked = await Entry.load(note.$jazz.id, { loadAs: bob, resolve: { quests: true } });
      expect(linked.$isLoaded && linked.quests.length).toBe(0);
    });
  });
});
