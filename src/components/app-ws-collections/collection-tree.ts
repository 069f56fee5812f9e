/** A collection as the tree sees it: its id and its parent's id, if any. */
export type CollectionLink = { id: string; parentId: string | undefined };

/**
 * The roots of the tree, in list order: collections without a parent, those whose parent is not a live
 * collection of the list, and those whose chain of parents comes back to themselves (written that way by
 * another client), so that none of them is out of reach.
 */
export function topLevelCollections(collections: readonly CollectionLink[]): string[] {
  const parentOf = new Map(collections.map(({ id, parentId }) => [id, parentId]));
  const inCycle = (id: string) => {
    const seen = new Set<string>();
    for (let at = parentOf.get(id); at !== undefined; at = parentOf.get(at)) {
      if (at === id) return true;
      if (seen.has(at)) return false;
      seen.add(at);
    }
    return false;
  };
  return collections
    .filter(({ id, parentId }) => parentId === undefined || !parentOf.has(parentId) || inCycle(id))
    .map(({ id }) => id);
}
