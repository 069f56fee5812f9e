import { Collection, Entry, Quest, Tag, readNamed, type QuendelWorkspace } from "@quendelworth/jazz-schema";
import type { co } from "jazz-tools";
import type { logger } from "./logging";
import { placeTag, tagKeysFor, type KeyHolder } from "./tag-keys";
import { inWorkspace } from "./workspace-group";

// Every relation is stored on both sides, written one after the other; members write offline and
// their writes meet later, so the two sides can disagree (an unlink that saw one half of a link made
// at the same time, a link to a record deleted meanwhile). These rules make every replica settle on
// the same answer, and every writer that looks applies them:
//
// 1. A deleted record links nothing and nothing links it: both halves of a link with it are removed.
// 2. Between live records one side leads: the note's `tags`, `collections` and `quests`, the parent's
//    `childQuests`, the child's `parentCollection`. The other side follows it: a missing half is added,
//    a half the leading side lacks is removed. The actions write the leading side first, both to link
//    and to unlink, so a replica that has only one of the two writes has the one that leads.
// 3. A list holds a record once: later copies go.
// 4. A tag that lost its key to another tag filed at the same time (two members made "alpha" apart)
//    is merged into the tag its name is filed under now: every note it was on gets that tag, and it is
//    deleted. A tag of another name that lost its key is filed under a key of its own.
//
// What cannot be read, or is not the workspace's own, is left as it is.

type Ref = { $isLoaded: boolean; $jazz: { id: string } };
type List = { length: number; $jazz: { raw: { asArray(): unknown[] }; push(item: unknown): void; remove(...indices: number[]): void } };
type Rec = { $isLoaded: boolean; $jazz: { id: string; set(key: string, value: unknown): void } } & Record<string, unknown>;

const idsOf = (list: List) => list.$jazz.raw.asArray().filter((id): id is string => typeof id === "string");
const holds = (list: List, id: string) => idsOf(list).includes(id);
const removeId = (list: List, id: string) => {
  const at = list.$jazz.raw.asArray().flatMap((item, i) => (item === id ? [i] : []));
  if (at.length > 0) list.$jazz.remove(...at);
};
const dedupe = (list: List) => {
  const seen = new Set<unknown>();
  const later = list.$jazz.raw.asArray().flatMap((item, i) => (seen.has(item) ? [i] : (seen.add(item), [])));
  if (later.length > 0) list.$jazz.remove(...later);
};
const dead = (record: Rec) => readNamed(record).deleted;

type NoteList = "tags" | "collections" | "quests";
const NOTE_FAMILIES: { list: NoteList; load: (id: string, loadAs: never) => Promise<unknown> }[] = [
  { list: "tags", load: (id, loadAs) => Tag.load(id, { loadAs, resolve: { entries: true } }) },
  { list: "collections", load: (id, loadAs) => Collection.load(id, { loadAs, resolve: { entries: true } }) },
  { list: "quests", load: (id, loadAs) => Quest.load(id, { loadAs, resolve: { entries: true } }) },
];

type Ctx = {
  workspace: co.loaded<typeof QuendelWorkspace, { notes: true; tags: true; collections: true; quests: true }>;
  loadAs: unknown;
  log: ReturnType<typeof logger>;
};

/** The repairs of one workspace's relations: of one note and its links, or of the whole workspace. */
export function relationRepairs({ workspace, loadAs, log }: Ctx) {
  const own = (value: unknown): boolean => !!value && (value as Ref).$isLoaded && inWorkspace(workspace, value);
  // One load per record and shape in a run: lists are read through their live values, so a record
  // loaded once shows every write made since.
  let cache = new Map<string, Promise<Rec | null>>();
  const cached = (key: string, load: () => Promise<unknown>) => {
    if (!cache.has(key)) cache.set(key, load().then((value) => (own(value) ? (value as Rec) : null), () => null));
    return cache.get(key)!;
  };
  const note = (id: string) => cached(`note ${id}`, () => Entry.load(id, { loadAs: loadAs as never, resolve: { tags: true, collections: true, quests: true } }));
  const quest = (id: string) => cached(`quest ${id}`, () => Quest.load(id, { loadAs: loadAs as never, resolve: { childQuests: true, parentQuests: true } }));
  const family = (f: (typeof NOTE_FAMILIES)[number], id: string) => cached(`${f.list} ${id}`, () => f.load(id, loadAs as never));
  const collectionTree = (id: string) => cached(`tree ${id}`, () => Collection.load(id, { loadAs: loadAs as never, resolve: { childCollections: true } }));

  /** Rules 1 and 2 for a note and a tag, collection or todo item; `into` moves the note's link to another record. */
  const settleNoteLink = (entry: Rec, list: NoteList, other: Rec, into?: Rec) => {
    const noteSide = entry[list] as List;
    const otherSide = other.entries as List;
    if (!own(noteSide) || !own(otherSide)) return;
    const linked = !dead(entry) && !dead(other) && holds(noteSide, other.$jazz.id);
    if (into && linked && !dead(into) && own(into.entries)) {
      if (!holds(noteSide, into.$jazz.id)) noteSide.$jazz.push(into);
      if (!holds(into.entries as List, entry.$jazz.id)) (into.entries as List).$jazz.push(entry);
    }
    if (linked && !into) {
      if (!holds(otherSide, entry.$jazz.id)) otherSide.$jazz.push(entry);
      return;
    }
    removeId(noteSide, other.$jazz.id);
    removeId(otherSide, entry.$jazz.id);
  };

  /** Rules 1 and 2 for a todo item and one of its sub items. */
  const settleChild = (parent: Rec, child: Rec) => {
    const children = parent.childQuests as List;
    const parents = child.parentQuests as List;
    if (!own(children) || !own(parents)) return;
    if (!dead(parent) && !dead(child) && holds(children, child.$jazz.id)) {
      if (!holds(parents, parent.$jazz.id)) parents.$jazz.push(parent);
      return;
    }
    removeId(children, child.$jazz.id);
    removeId(parents, parent.$jazz.id);
  };

  /** A note's links, each settled with the record on its other side. */
  const repairNote = async (noteId: string, merged = new Map<string, Rec>()) => {
    const entry = await note(noteId);
    if (!entry) return;
    await Promise.all(
      NOTE_FAMILIES.map(async ({ list }) => {
        const side = entry[list] as List;
        if (!own(side)) return;
        dedupe(side);
        for (const id of idsOf(side)) {
          const other = await family(NOTE_FAMILIES.find((f) => f.list === list)!, id);
          if (other) settleNoteLink(entry, list, other, merged.get(id));
        }
      }),
    );
  };

  /** A tag's, collection's or todo item's notes, each settled with the note's own list. */
  const repairEntries = async (of: (typeof NOTE_FAMILIES)[number], id: string) => {
    const other = await family(of, id);
    if (!other || !own(other.entries)) return;
    dedupe(other.entries as List);
    for (const noteId of idsOf(other.entries as List)) {
      const entry = await note(noteId);
      if (entry) settleNoteLink(entry, of.list, other);
    }
  };

  /** A todo item's sub items and parents, each settled from the parent's list. */
  const repairQuest = async (id: string) => {
    const item = await quest(id);
    if (!item || !own(item.childQuests) || !own(item.parentQuests)) return;
    dedupe(item.childQuests as List);
    dedupe(item.parentQuests as List);
    for (const childId of idsOf(item.childQuests as List)) {
      const child = await quest(childId);
      if (child) settleChild(item, child);
    }
    for (const parentId of idsOf(item.parentQuests as List)) {
      const parent = await quest(parentId);
      if (parent) settleChild(parent, item);
    }
  };

  /** A collection's children, each settled from the child's `parentCollection`. */
  const repairCollectionTree = async (id: string) => {
    const collection = await collectionTree(id);
    if (!collection || !own(collection.childCollections)) return;
    const children = collection.childCollections as List;
    dedupe(children);
    for (const childId of idsOf(children)) {
      const child = await collectionTree(childId);
      if (!child) continue;
      const parentId = (child.$jazz as unknown as { refs: { parentCollection?: { id: string } } }).refs.parentCollection?.id;
      if (dead(collection) || dead(child) || parentId !== collection.$jazz.id) removeId(children, childId);
    }
    const parentId = (collection.$jazz as unknown as { refs: { parentCollection?: { id: string } } }).refs.parentCollection?.id;
    if (!parentId) return;
    const parent = await collectionTree(parentId);
    if (!parent || !own(parent.childCollections)) return;
    if (dead(parent) || dead(collection)) {
      removeId(parent.childCollections as List, collection.$jazz.id);
      if (!dead(collection)) (collection.$jazz as unknown as { delete(key: string): void }).delete("parentCollection");
    } else if (!holds(parent.childCollections as List, collection.$jazz.id)) {
      (parent.childCollections as List).$jazz.push(collection);
    }
  };

  const tagsRecord = workspace.tags as unknown as {
    $jazz: {
      raw: { get(key: string): unknown; keys(): string[] };
      set(key: string, value: unknown): void;
      delete(key: string): void;
      getEdits(): Record<string, { all: { ref?: { id: string } }[] } | undefined>;
    };
  };

  /** Rule 1 for the workspace's tags: a key that files a deleted tag goes, as `deleteTag` removes it. */
  const unfileDeadTag = (id: string) => {
    const raw = tagsRecord.$jazz.raw;
    for (const key of raw.keys()) if (raw.get(key) === id) tagsRecord.$jazz.delete(key);
  };

  /** Rule 4: which tags go into which, and which lost tags are filed again under keys of their own. */
  const tagMerges = async () => {
    const raw = tagsRecord.$jazz.raw;
    const keyOf = new Map(raw.keys().flatMap((key) => (typeof raw.get(key) === "string" ? [[raw.get(key) as string, key] as const] : [])));
    const heldIds = new Set(keyOf.keys());
    const edits = tagsRecord.$jazz.getEdits();
    const lost = new Set<string>();
    for (const key of Object.keys(edits)) {
      for (const edit of edits[key]?.all ?? []) if (edit.ref && !heldIds.has(edit.ref.id)) lost.add(edit.ref.id);
    }
    const tag = (id: string) => family(NOTE_FAMILIES[0]!, id);
    const holderCache = new Map<string, Promise<KeyHolder>>();
    const holderOf = (key: string) => {
      if (!holderCache.has(key)) {
        const id = raw.get(key);
        holderCache.set(key, typeof id === "string" ? tag(id).then((t) => (t ? { id, ...readNamed(t) } : { id })) : Promise.resolve(undefined));
      }
      return holderCache.get(key)!;
    };
    const place = async (name: string) => {
      const keys = tagKeysFor(name);
      const holders = new Map(await Promise.all(keys.map(async (key) => [key, await holderOf(key)] as const)));
      return placeTag(name, (key) => holders.get(key));
    };
    const merges = new Map<string, Rec>();
    // tags that lost their key, and tags of a name filed after that name's tag (its tag could not be read then)
    const candidates = [...lost, ...heldIds].sort();
    for (const id of candidates) {
      const candidate = await tag(id);
      if (!candidate || dead(candidate)) continue;
      const { name } = readNamed(candidate);
      // a tag renamed by a member keeps its own key and is no one's duplicate
      if (!lost.has(id) && !tagKeysFor(name).includes(keyOf.get(id)!)) continue;
      const where = await place(name);
      if ("reuse" in where) {
        if (where.reuse === id) continue;
        const into = await tag(where.reuse);
        if (into && !dead(into)) merges.set(id, into);
      } else if (lost.has(id)) {
        tagsRecord.$jazz.set(where.key, candidate);
        candidate.$jazz.set("tagId", where.key);
        holderCache.set(where.key, Promise.resolve({ id, name, deleted: false }));
        log.info("Filed a tag that had lost its key", { tagId: id, key: where.key });
      }
    }
    return merges;
  };

  /** Moves every note of each merged tag to the tag it goes into, then deletes it (rule 4). */
  const applyMerges = async (merges: Map<string, Rec>, noteIds: Iterable<string>) => {
    for (const id of noteIds) await repairNote(id, merges);
    for (const [id, into] of merges) {
      const tag = await family(NOTE_FAMILIES[0]!, id);
      if (!tag) continue;
      for (const noteId of idsOf(tag.entries as List)) await repairNote(noteId, merges);
      log.info("Merged a tag into the tag of its name", { tagId: id, into: into.$jazz.id });
      tag.$jazz.set("deleted", true);
      tag.$jazz.set("name", "");
      unfileDeadTag(id);
    }
  };

  /** Rule 4 alone: reads the workspace's tags and the notes of the tags that are merged, nothing else. */
  const repairTags = async () => applyMerges(await tagMerges(), []);

  /** Applies the rules to every relation of the workspace. */
  const repairRelations = async () => {
    const merges = await tagMerges();
    await applyMerges(merges, idsOf(workspace.notes as unknown as List));
    const tagIds = tagsRecord.$jazz.raw.keys().map((key) => tagsRecord.$jazz.raw.get(key)).filter((id): id is string => typeof id === "string");
    for (const id of [...new Set([...tagIds, ...merges.keys()])]) {
      await repairEntries(NOTE_FAMILIES[0]!, id);
      const tag = await family(NOTE_FAMILIES[0]!, id);
      if (tag && dead(tag)) unfileDeadTag(id);
    }
    for (const id of idsOf(workspace.collections as unknown as List)) {
      await repairEntries(NOTE_FAMILIES[1]!, id);
      await repairCollectionTree(id);
    }
    for (const id of idsOf(workspace.quests as unknown as List)) {
      await repairEntries(NOTE_FAMILIES[2]!, id);
      await repairQuest(id);
    }
  };

  // one repair at a time, each with its own loads
  let running: Promise<unknown> = Promise.resolve();
  const serial = (run: () => Promise<void>): Promise<void> => {
    const next = running.then(() => {
      cache = new Map();
      return run();
    });
    running = next.catch(() => undefined);
    return next;
  };
  return {
    repairNote: (noteId: string) => serial(() => repairNote(noteId)),
    repairTags: () => serial(repairTags),
    /** A tag's, collection's or todo item's links: its notes, and a collection's or todo item's tree. */
    repairLinksOf: (kind: "tag" | "collection" | "quest", id: string) =>
      serial(async () => {
        await repairEntries(NOTE_FAMILIES.find((f) => f.list === `${kind}s`)!, id);
        if (kind === "collection") await repairCollectionTree(id);
        if (kind === "quest") await repairQuest(id);
      }),
    repairRelations: () => serial(repairRelations),
  };
}
