// Tolerant readers of synced records.
//
// The sync library checks a field against the schema only when this member writes it; what a peer
// wrote comes back as stored. Any member who may write a record can leave a field missing or of
// another type, and a record seen before all of its changes arrived lacks fields too. Views and
// computations read plain fields through these, so such a value reads as empty (or as the field's
// neutral value) instead of throwing further on. Nothing here writes: the stored value stays as it is.

/** A text field; anything but text reads as "". */
export const readText = (value: unknown): string => (typeof value === "string" ? value : "");

/** A yes/no field; only `true` is yes. */
export const readFlag = (value: unknown): boolean => value === true;

/** One of a field's allowed values, else `fallback`. */
export const readChoice = <T extends string, F extends T | null>(value: unknown, allowed: readonly T[], fallback: F): T | F =>
  (allowed as readonly unknown[]).includes(value) ? (value as T) : fallback;

type MaybeLoadedList = { $isLoaded?: boolean; [Symbol.iterator]?: unknown } | null | undefined;

/** The texts of a list of texts (a synced list or a plain array): other items are left out, a missing or unreadable list reads empty. */
export function readTexts(list: unknown): string[] {
  const value = list as MaybeLoadedList;
  if (!value || typeof value !== "object" || value.$isLoaded === false || typeof value[Symbol.iterator] !== "function") return [];
  return [...(value as Iterable<unknown>)].filter((item): item is string => typeof item === "string");
}

type Fields = { [key: string]: unknown };
const fields = (record: object) => record as Fields;

/** A record with a name that can be deleted: tags, collections, todo items, members. */
export const readNamed = (record: object) => ({
  name: readText(fields(record).name),
  deleted: readFlag(fields(record).deleted),
});

export const readTag = (tag: object) => ({ ...readNamed(tag), color: readText(fields(tag).color) });

export const readQuest = (quest: object) => ({ ...readNamed(quest), completed: readFlag(fields(quest).completed) });

export const readNote = (note: object) => ({
  deleted: readFlag(fields(note).deleted),
  creatorClerkUserId: readText(fields(note).creatorClerkUserId),
});

export const readMember = (member: object) => ({
  ...readNamed(member),
  clerkId: readText(fields(member).clerkId),
  jazzAccountId: readText(fields(member).jazzAccountId),
});

export const readAttachment = (attachment: object) => ({
  fileName: readText(fields(attachment).fileName),
  fileContentType: readText(fields(attachment).fileContentType),
});

/** An image's stored size (width, height), or null while it is missing or not two positive numbers. */
export function readImageSize(value: unknown): [number, number] | null {
  if (!Array.isArray(value) || value.length < 2) return null;
  const [width, height] = value as unknown[];
  return typeof width === "number" && typeof height === "number" && width > 0 && height > 0 && Number.isFinite(width * height)
    ? [width, height]
    : null;
}
