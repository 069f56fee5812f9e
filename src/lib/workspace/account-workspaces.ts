import type { Result } from "@quendelworth/utils";
import type { LoadedWorkspace } from "./load-workspace";

type Entry = { $isLoaded: boolean; $jazz: { id: string } } | null | undefined;

/** The account root's list of workspaces, as far as linking needs it. */
export type WorkspaceList = Iterable<Entry> & {
  $jazz: {
    // The root's list and a list made elsewhere differ in how deep their items are typed.
    push(...items: never[]): unknown;
    remove(...indices: number[]): unknown;
    raw: { asArray(): unknown[] };
  };
};

/** The ids the list holds, as stored, whether or not their workspaces load. */
const storedIds = (list: WorkspaceList) => list.$jazz.raw.asArray().map((id) => (typeof id === "string" ? id : null));

/** Ids of the entries that loaded; empty entries count as none. */
export const loadedIds = (list: Iterable<Entry>): string[] =>
  [...list].flatMap((entry) => (entry?.$isLoaded ? [entry.$jazz.id] : []));

/** Positions of the ids that already stand earlier in the list. */
export const duplicatePositions = (ids: (string | null)[]): number[] => {
  const seen = new Set<string>();
  const positions: number[] = [];
  ids.forEach((id, index) => {
    if (id === null) return;
    if (seen.has(id)) positions.push(index);
    else seen.add(id);
  });
  return positions;
};

/**
 * Removes the later copies of a workspace, keeping each first entry where it
 * stands. The list is changed in place, so an entry that another device
 * appends meanwhile survives. Answers whether anything was removed.
 */
export const removeDuplicateWorkspaces = (list: WorkspaceList, log?: { warn(message: string): void }): boolean => {
  const positions = duplicatePositions(storedIds(list));
  if (positions.length === 0) return false;
  log?.warn("Duplicate workspaces found, deduplicating");
  list.$jazz.remove(...positions);
  return true;
};

/**
 * Appends, one after the other, each workspace of `ids` that is not among
 * `knownIds`. `knownIds` does not grow while linking, so an id listed twice is
 * appended twice; the de-duplication afterwards removes the copy.
 */
export async function linkWorkspaceIds({
  ids,
  knownIds,
  list,
  load,
  log,
}: {
  ids: string[];
  knownIds: ReadonlySet<string>;
  list: WorkspaceList;
  load: (workspaceId: string) => Promise<Result<LoadedWorkspace>>;
  log: { info(message: string, props?: Record<string, unknown>): void; error(message: string, props?: Record<string, unknown>): void };
}) {
  for (const workspaceId of ids) {
    if (knownIds.has(workspaceId)) continue;
    log.info("Linking new workspace to user", { workspaceId });
    const { result } = await load(workspaceId);
    if (result) list.$jazz.push(result as never);
    else log.error("Could not find workspace requested", { workspaceId, error: "Could not load workspace" });
  }
}
