import { Quest, readQuest } from "@quendelworth/jazz-schema";
import type { Account } from "jazz-tools";

/** A todo item's links as stored: the ids of its sub items and of its parents. */
export type QuestLinks = { childIds: string[]; parentIds: string[] };
export type LoadQuestLinks = (questId: string) => Promise<QuestLinks | null>;

/**
 * The items the tab shows at the top level, in list order: those without a parent among the listed
 * items and, so that every item can be reached, one item of each cycle of sub items that no such item
 * leads to (a member can file two items under each other, or one under itself).
 */
export function topLevelQuests(quests: readonly ({ id: string } & QuestLinks)[]): string[] {
  const listed = new Map(quests.map((quest) => [quest.id, quest]));
  const top = new Set<string>();
  const reached = new Set<string>();
  const reach = (id: string) => {
    const stack = [id];
    while (stack.length > 0) {
      const next = stack.pop()!;
      if (reached.has(next)) continue;
      reached.add(next);
      for (const child of listed.get(next)?.childIds ?? []) if (listed.has(child)) stack.push(child);
    }
  };
  for (const quest of quests) {
    if (!quest.parentIds.some((id) => listed.has(id))) {
      top.add(quest.id);
      reach(quest.id);
    }
  }
  // What is left hangs below a cycle: going up by first parents from it reaches an item of that cycle.
  const firstParent = (id: string) => listed.get(id)!.parentIds.find((parent) => listed.has(parent));
  for (const quest of quests) {
    if (reached.has(quest.id)) continue;
    const walked = new Set<string>();
    let at: string | undefined = quest.id;
    while (at !== undefined && !walked.has(at) && !reached.has(at)) {
      walked.add(at);
      at = firstParent(at);
    }
    const head = at !== undefined && walked.has(at) ? at : quest.id;
    top.add(head);
    reach(head);
    // a parent that does not list it as a sub item leads nowhere: it shows on its own
    if (!reached.has(quest.id)) {
      top.add(quest.id);
      reach(quest.id);
    }
  }
  return quests.flatMap((quest) => (top.has(quest.id) ? [quest.id] : []));
}

/** What deleting an item does to its live sub items: how many move to the top level and how many stay under another item. */
export async function subItemsAfterDelete(questId: string, load: LoadQuestLinks): Promise<{ toTop: number; staying: number }> {
  const quest = await load(questId);
  const fate = { toTop: 0, staying: 0 };
  if (!quest) return fate;
  const live = new Map<string, Promise<boolean>>();
  const isLive = (id: string) => live.get(id) ?? (live.set(id, load(id).then(Boolean)), live.get(id)!);
  for (const childId of new Set(quest.childIds)) {
    if (childId === questId) continue;
    const child = await load(childId);
    if (!child) continue;
    const others = await Promise.all(child.parentIds.filter((id) => id !== questId && id !== childId).map(isLive));
    if (others.some(Boolean)) fate.staying++;
    else fate.toTop++;
  }
  return fate;
}

/** The confirmation's line on what happens to the sub items; null when there are none. */
export function subItemsFateText({ toTop, staying }: { toTop: number; staying: number }): string | null {
  const lines = [
    toTop === 1 ? "Its Sub Item is kept and moves to the top level." : toTop > 1 ? `Its ${toTop} Sub Items are kept and move to the top level.` : "",
    staying === 1
      ? "1 Sub Item stays under its other Todo Item."
      : staying > 1
        ? `${staying} Sub Items stay under their other Todo Items.`
        : "",
  ].filter(Boolean);
  return lines.length > 0 ? lines.join(" ") : null;
}

/** Reads a todo item's links as the given account; null when it cannot be read or is deleted. */
export const questLinksLoader =
  (loadAs: Account): LoadQuestLinks =>
  async (questId) => {
    const quest = await Quest.load(questId, { loadAs, resolve: { childQuests: true, parentQuests: true } });
    if (!quest.$isLoaded || readQuest(quest).deleted) return null;
    return { childIds: storedIds(quest.childQuests), parentIds: storedIds(quest.parentQuests) };
  };

/** The ids a list holds, read without loading its items. */
export const storedIds = (list: { $jazz: { raw: { asArray(): unknown[] } } }) =>
  list.$jazz.raw.asArray().filter((id): id is string => typeof id === "string");
