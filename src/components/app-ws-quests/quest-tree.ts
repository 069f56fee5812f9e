import { Quest, readQuest } from "@quendelworth/jazz-schema";
import type { WorkspaceActions } from "@quendelworth/shared-model";
import type { Account } from "jazz-tools";

/** A todo item's links as stored: the ids of its sub items and of its parents. */
export type QuestLinks = { childIds: string[]; parentIds: string[] };
export type LoadQuestLinks = (questId: string) => Promise<QuestLinks | null>;

/**
 * What goes when `rootId` is deleted: the item and every sub item below it, at any depth, whose
 * parents all go too. A sub item that also hangs under an item that stays is kept there, so no
 * item is left without the parent it was filed under. Deepest first, the item itself last.
 * Sub items that cannot be read are left alone.
 */
export async function questsDeletedWith(rootId: string, load: LoadQuestLinks): Promise<string[]> {
  const links = new Map<string, QuestLinks>();
  const found: string[] = [];
  let frontier = [rootId];
  while (frontier.length > 0) {
    const next: string[] = [];
    for (const id of frontier) {
      if (links.has(id)) continue;
      const quest = await load(id);
      if (!quest) continue;
      links.set(id, quest);
      found.push(id);
      next.push(...quest.childIds);
    }
    frontier = next;
  }
  // an item that cannot be read is still handed to the deletion, which reports it
  if (!links.has(rootId)) return [rootId];
  // Drop, until nothing changes, every item that has a parent outside the set.
  const going = new Set(found);
  for (let changed = true; changed; ) {
    changed = false;
    for (const id of going) {
      if (id === rootId) continue;
      if (links.get(id)!.parentIds.some((parentId) => !going.has(parentId))) {
        going.delete(id);
        changed = true;
      }
    }
  }
  return found.filter((id) => going.has(id)).reverse();
}

/** Reads a todo item's links as the given account; null when it cannot be read or is deleted. */
export const questLinksLoader =
  (loadAs: Account): LoadQuestLinks =>
  async (questId) => {
    const quest = await Quest.load(questId, { loadAs, resolve: { childQuests: true, parentQuests: true } });
    if (!quest.$isLoaded || readQuest(quest).deleted) return null;
    const ids = (list: { $jazz: { raw: { asArray(): unknown[] } } }) =>
      list.$jazz.raw.asArray().filter((id): id is string => typeof id === "string");
    return { childIds: ids(quest.childQuests), parentIds: ids(quest.parentQuests) };
  };

/** Deletes a todo item with the sub items that go with it, one after the other, deepest first. */
export async function deleteQuestTree({
  questId,
  actions,
  load,
}: {
  questId: string;
  actions: Pick<WorkspaceActions, "deleteQuest">;
  load: LoadQuestLinks;
}): Promise<void> {
  for (const id of await questsDeletedWith(questId, load)) await actions.deleteQuest({ questId: id });
}
