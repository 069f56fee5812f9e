import { parseIdentifier } from "@quendelworth/utils";

// Where a tag is filed in the workspace's `tags`. A key is "tag:" and the identifier of the name, as it
// always was; but many names share an identifier ("2024" and "2025", "C++" and "C#", any two names
// without Latin letters), so a name whose key holds a tag of another name goes on to keys of its own:
// the identifier, "~" and a hash of the name, then those with a counter. "~" is never in an identifier,
// so these keys meet no other name's first key, and two members who file the same name apart reach
// the same key. Stored keys of any form stay readable: readers go by the tags, never by their keys.

/** How names are compared: two names that read the same, whatever their case, are one tag. */
export const foldTagName = (name: string) => name.normalize("NFC").toLowerCase();
export const sameTagName = (a: string, b: string) => foldTagName(a) === foldTagName(b);

// FNV-1a over the folded name's UTF-16 units; short, stable on every replica.
const nameHash = (name: string) => {
  let hash = 0x811c9dc5;
  for (let i = 0; i < name.length; i++) hash = Math.imul(hash ^ name.charCodeAt(i), 0x01000193) >>> 0;
  return hash.toString(36);
};

/** Beyond these keys a name gets a key no one else can hold (only a member writing keys by hand fills them). */
const NAMED_KEYS = 5;

/** The keys a name may be filed under, in the order they are tried. */
export const tagKeysFor = (name: string): string[] => {
  const first = `tag:${parseIdentifier(name)}`;
  const own = `${first}~${nameHash(foldTagName(name))}`;
  return [first, own, ...Array.from({ length: NAMED_KEYS - 2 }, (_, i) => `${own}~${i + 2}`)];
};

/** What a key holds, as far as the caller can tell: nothing, or a tag whose name may be unknown. */
export type KeyHolder = { id: string; name?: string; deleted?: boolean } | undefined;

/**
 * The tag a name reuses, or the key a new tag of that name is filed under: a live tag of this name
 * under any of its keys is reused; else the first key that is free or holds a deleted tag. A tag whose
 * name cannot be read is taken as another name's (a new tag that turns out to share its name is
 * merged into it later).
 */
export const placeTag = (name: string, holderAt: (key: string) => KeyHolder): { reuse: string } | { key: string } => {
  const keys = tagKeysFor(name);
  const holders = keys.map(holderAt);
  const same = holders.find((h) => h && !h.deleted && h.name !== undefined && sameTagName(h.name, name));
  if (same) return { reuse: same.id };
  const free = keys.find((_, i) => !holders[i] || holders[i]!.deleted);
  return { key: free ?? `${keys[1]}~${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}` };
};
