// @vitest-environment node
import { Entry, QuendelWorkspace, Quest } from "@quendelworth/jazz-schema";
import { eventually, syncMembersForFile, twoMembersWorkspace } from "@quendelworth/local-cloud/testing";
import { describe, expect, it } from "vitest";
import { questLinksLoader, subItemsAfterDelete, subItemsFateText, topLevelQuests, type QuestLinks } from "./quest-tree";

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

const items = (edges: string[], ids: string[]) =>
  ids.map((id) => ({
    id,
    childIds: edges.flatMap((edge) => (edge.split(">")[0] === id ? [edge.split(">")[1]!] : [])),
    parentIds: edges.flatMap((edge) => (edge.split(">")[1] === id ? [edge.split(">")[0]!] : [])),
  }));

describe("the items the tab shows at the top level", () => {
  it.each<[string, string[], string[], string[]]>([
    ["items without parents, in list order", ["a>b"], ["c", "a", "b"], ["c", "a"]],
    ["an item its own sub item", ["a>a"], ["a", "b"], ["a", "b"]],
    ["two items each other's sub item: the first in the list leads to the other", ["a>b", "b>a"], ["b", "a"], ["b"]],
    ["a cycle below a top-level item stays under it", ["r>a", "a>b", "b>a"], ["a", "b", "r"], ["r"]],
    ["a cycle of three with a sub item", ["a>b", "b>c", "c>a", "c>d"], ["d", "c", "b", "a"], ["c"]],
    ["a parent not in the list (deleted) is no parent", ["gone>a"], ["a"], ["a"]],
    ["a parent that does not list the item as its sub item", [], ["p", "a"], ["p", "a"]],
  ])("%s", (_case, edges, listed, top) => {
    const quests = items(edges, listed);
    if (_case.startsWith("a parent that does not")) quests[1]!.parentIds.push("p");
    expect(topLevelQuests(quests)).toEqual(top);
  });
});

describe("what deleting a todo item does to its sub items", () => {
  it.each<[string, string[], string, { toTop: number; staying: number }, string | null, string[]?]>([
    ["no sub items", [], "a", { toTop: 0, staying: 0 }, null],
    ["one sub item", ["a>b", "b>c"], "a", { toTop: 1, staying: 0 }, "Its Sub Item is kept and moves to the top level."],
    ["two, one also under another item", ["a>b", "a>c", "x>c"], "a", { toTop: 1, staying: 1 }, "Its Sub Item is kept and moves to the top level. 1 Sub Item stays under its other Todo Item."],
    ["the other parent is deleted", ["a>b", "x>b"], "a", { toTop: 1, staying: 0 }, "Its Sub Item is kept and moves to the top level.", ["x"]],
    ["a cycle through the item", ["a>b", "b>a", "a>a"], "a", { toTop: 1, staying: 0 }, "Its Sub Item is kept and moves to the top level."],
    ["several", ["a>b", "a>c", "a>d", "x>d", "y>c"], "a", { toTop: 1, staying: 2 }, "Its Sub Item is kept and moves to the top level. 2 Sub Items stay under their other Todo Items."],
  ])("%s", async (_case, edges, root, fate, text, unreadable) => {
    const after = await subItemsAfterDelete(root, graph(edges, unreadable));
    expect(after).toEqual(fate);
    expect(subItemsFateText(after)).toBe(text);
  });
});

// Two members, each with their own node, meeting only in the local cloud's sync server.
const members = syncMembersForFile("qw-quest-tree-");

describe("deleting a todo item with sub items, seen by another member", () => {
  it("unlinks it everywhere; a sub item filed only under it moves to the top level, one filed elsewhere stays there", async () => {
    const { alice, bob, workspace, actions } = await twoMembersWorkspace(members);
    const todo = (text: string, parentQuestId?: string) => actions.newTodo({ text: `<p>${text}</p>`, parentQuestId });
    const trip = await todo("Trip");
    const tickets = await todo("Tickets", trip);
    const seats = await todo("Seats", tickets);
    const packing = await todo("Packing", trip);
    const errands = await todo("Errands");
    await actions.addChildQuest({ questId: errands, childQuestId: packing });
    const note = actions.newNote({ text: "<p>Flights</p>" });
    await actions.addQuestToEntry({ questId: trip, entryId: note.$jazz.id });

    expect(await subItemsAfterDelete(trip, questLinksLoader(alice))).toEqual({ toTop: 1, staying: 1 });
    await actions.deleteQuest({ questId: trip });

    await eventually(async () => {
      const seen = await QuendelWorkspace.load(workspace.$jazz.id, { loadAs: bob, resolve: { quests: { $each: true } } });
      if (!seen.$isLoaded) throw new Error("workspace not there yet");
      expect(seen.quests.map((q) => q.name)).toEqual(["Tickets", "Seats", "Packing", "Errands"]);
      const gone = await Quest.load(trip, { loadAs: bob, resolve: { childQuests: true, parentQuests: true, entries: true } });
      if (!gone.$isLoaded) throw new Error("deleted item not there yet");
      expect([gone.deleted, gone.childQuests.length, gone.parentQuests.length, gone.entries.length]).toEqual([true, 0, 0, 0]);
      const links = questLinksLoader(bob);
      const listed = await Promise.all([tickets, seats, packing, errands].map(async (id) => ({ id, ...(await links(id))! })));
      expect(topLevelQuests(listed)).toEqual([tickets, errands]);
      expect(listed.find((q) => q.id === packing)!.parentIds).toEqual([errands]);
      const linked = await Entry.load(note.$jazz.id, { loadAs: bob, resolve: { quests: true } });
      expect(linked.$isLoaded && linked.quests.length).toBe(0);
    });
  });
});
