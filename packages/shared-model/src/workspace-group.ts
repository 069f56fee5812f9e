// Which records belong to a workspace. Every member writes the workspace's lists and can put any
// record id into them, a record owned by a group of their own included (one they administer and
// could still read after leaving). The owner group of a value is fixed when it is made and no one
// can change it, so a record counts as the workspace's only when its owner group is the workspace's
// group. Everything that shows, follows, links or writes records of a workspace asks here first.

type Ruleset = { type: string; group?: string };
type Raw = { core?: { verified?: { header?: { ruleset?: Ruleset } } | null } };

/** The owner group id of a loaded value, read from its header; null for anything else. */
export const ownerGroupOf = (value: unknown): string | null => {
  const raw = (value as { $jazz?: { raw?: Raw } } | null | undefined)?.$jazz?.raw;
  const ruleset = raw?.core?.verified?.header?.ruleset;
  return ruleset?.type === "ownedByGroup" && typeof ruleset.group === "string" ? ruleset.group : null;
};

/** The group a workspace's own records are owned by (the workspace's owner group), given the workspace or its group id. */
const groupOf = (workspace: unknown): string | null => (typeof workspace === "string" ? workspace : ownerGroupOf(workspace));

/** Whether `value` is a loaded record owned by the workspace's group. */
export const inWorkspace = (workspace: unknown, value: unknown): boolean => {
  const group = groupOf(workspace);
  return group !== null && ownerGroupOf(value) === group;
};

/** A list item once loaded. */
type LoadedItem<T> = T extends { $isLoaded: false } ? never : T;

/** The items of a list that are loaded records of the workspace's group, in list order. */
export const workspaceItems = <T>(workspace: unknown, items: Iterable<T | null | undefined>): LoadedItem<T>[] => {
  const group = groupOf(workspace);
  const kept: LoadedItem<T>[] = [];
  if (group === null) return kept;
  for (const item of items) if (item && ownerGroupOf(item) === group) kept.push(item as LoadedItem<T>);
  return kept;
};

/** The record ids a list holds, without loading its items. */
export const idsIn = (list: unknown): string[] => {
  const raw = (list as { $jazz?: { raw?: { asArray(): unknown[] } } } | null | undefined)?.$jazz?.raw;
  return raw ? (raw.asArray().filter((id) => typeof id === "string" && id.startsWith("co_z")) as string[]) : [];
};

/** The record id a map holds under `key`, without loading it. */
export const refIn = (map: unknown, key: string): string | null => {
  const value = (map as { $jazz?: { raw?: { get(key: string): unknown } } } | null | undefined)?.$jazz?.raw?.get(key);
  return typeof value === "string" && value.startsWith("co_z") ? value : null;
};

/** Thrown by a write that would reach a record outside the workspace. */
export class NotInWorkspace extends Error {
  constructor(what: string) {
    super(`The ${what} does not belong to this workspace.`);
  }
}

/** Throws unless every value is a record of the workspace's group; `what` names the record for the message. */
export const requireInWorkspace = (workspace: unknown, what: string, ...values: unknown[]) => {
  for (const value of values) if (!inWorkspace(workspace, value)) throw new NotInWorkspace(what);
};
