import { htmlToMd, parseIdentifier, titleForMd } from "@quendelworth/utils";
import {
  Attachment,
  AttachmentList,
  Collection,
  CollectionList,
  Entry,
  EntryList,
  Quest,
  QuestList,
  QwFile,
  QwImage,
  Tag,
  TagList,
  readNamed,
  type QuendelWorkspace,
  type QwAttachment,
} from "@quendelworth/jazz-schema";
import { co, z, type Account, type AnonymousJazzAgent, type Group } from "jazz-tools";
import { createImage } from "jazz-tools/media";
import { logger } from "./logging";
import { relationRepairs } from "./relation-repair";
import { placeTag } from "./tag-keys";
import { inWorkspace, requireInWorkspace, workspaceItems } from "./workspace-group";

export const DEFAULT_COLORS = [
  "#9F7AEA",
  "#805AD5",
  "#6B46C1",
  "#4CC38A",
  "#38A169",
  "#2F855A",
  "#B794F4",
  "#68D391",
] as const;

export type LoadAs = Account | AnonymousJazzAgent;

/** The lists an action layer writes, as a load resolves them. */
export const actionsWorkspaceResolve = { activityFeed: true, notes: true, tags: true, collections: true, quests: true, attachments: true } as const;

export type ActionsWorkspace = co.loaded<typeof QuendelWorkspace, typeof actionsWorkspaceResolve>;

type CoRichText = co.loaded<ReturnType<typeof co.richText>>;
type AttachmentListValue = co.loaded<typeof AttachmentList>;

// Ids stored in a list, read without loading the items.
type IdList = { length: number; $jazz: { raw: { asArray(): unknown[] }; remove(...indices: number[]): unknown } };
const idsOf = (list: IdList) => list.$jazz.raw.asArray() as (string | null)[];
const holds = (list: IdList, id: string) => idsOf(list).includes(id);
const removeId = (list: IdList, id: string) => {
  const indices = idsOf(list).flatMap((item, index) => (item === id ? [index] : []));
  if (indices.length > 0) list.$jazz.remove(...indices);
};
const removeAll = (list: IdList) => {
  if (list.length > 0) list.$jazz.remove(...Array.from({ length: list.length }, (_, i) => i));
};

const fail = (message: string, properties?: Record<string, unknown>): never => {
  logger().error(message, properties);
  throw new Error(message);
};

const pickColor = () => DEFAULT_COLORS[Math.floor(Math.random() * DEFAULT_COLORS.length)] ?? "#9F7AEA";

/** What every group of actions works in: the workspace, its owner group and who acts. */
type ActionsContext = {
  workspace: ActionsWorkspace;
  owner: Group;
  loadAs: LoadAs;
  clerkUserId: string;
  log: ReturnType<typeof logger>;
  richText: (text: string) => CoRichText;
  stringList: (items?: string[]) => co.loaded<co.List<z.z.ZodString>>;
};

/** The ids of the loaded items of a list whose items may be missing, as far as they are the workspace's. */
const loadedIds = (workspace: unknown, list: Iterable<{ $isLoaded: boolean; $jazz: { id: string } } | null | undefined>) =>
  workspaceItems(workspace, list).flatMap((item) => (item.$isLoaded ? [item.$jazz.id] : []));

/** Links and unlinks of a note with its tags, collections and todo items: one pattern for the three. */
function relationActions({ workspace, loadAs, log }: ActionsContext) {
  // Note relations: one pattern for tags, collections and todo items.
  type Family = {
    name: "tag" | "collection" | "quest";
    level: "info" | "debug";
    label: string;
    load: (id: string) => Promise<{ $isLoaded: boolean; $jazz: { id: string } } & Record<string, unknown>>;
    entryList: "tags" | "collections" | "quests";
    loadEntry: (id: string) => Promise<{ $isLoaded: boolean; $jazz: { id: string } } & Record<string, unknown>>;
  };
  const families: Record<Family["name"], Family> = {
    tag: {
      name: "tag",
      level: "info",
      label: "Tag",
      load: (id) => Tag.load(id, { loadAs, resolve: { entries: true } }) as never,
      entryList: "tags",
      loadEntry: (id) => Entry.load(id, { loadAs, resolve: { tags: true } }) as never,
    },
    collection: {
      name: "collection",
      level: "info",
      label: "Collection",
      load: (id) => Collection.load(id, { loadAs, resolve: { entries: true } }) as never,
      entryList: "collections",
      loadEntry: (id) => Entry.load(id, { loadAs, resolve: { collections: true } }) as never,
    },
    quest: {
      name: "quest",
      level: "debug",
      label: "Quest",
      load: (id) => Quest.load(id, { loadAs, resolve: { entries: true } }) as never,
      entryList: "quests",
      loadEntry: (id) => Entry.load(id, { loadAs, resolve: { quests: true } }) as never,
    },
  };

  const loadPair = async (family: Family, otherId: string, entryId: string, adding: boolean) => {
    const props = { [`${family.name}Id`]: otherId, entryId };
    const other = await family.load(otherId);
    if (!other.$isLoaded) {
      log.error(`Could not find ${family.name} for ${adding ? "adding to" : "removal from"} entry`, props);
      throw new Error(`Could not find ${family.name}`);
    }
    const entry = await family.loadEntry(entryId);
    if (!entry.$isLoaded) {
      log.error(`Could not find entry for ${family.name} ${adding ? "addition" : "removal"}`, props);
      throw new Error("Could not find entry");
    }
    requireInWorkspace(workspace, family.name === "quest" ? "todo item" : family.name, other, other.entries);
    requireInWorkspace(workspace, "note", entry, entry[family.entryList]);
    return { otherSide: other.entries as IdList, entrySide: entry[family.entryList] as IdList, other, entry };
  };

  const linkToEntry = async (family: Family, otherId: string, entryId: string) => {
    const say = (text: string) => log[family.level](text, { [`${family.name}Id`]: otherId, entryId });
    say(`Adding ${family.name} to entry`);
    const { otherSide, entrySide, other, entry } = await loadPair(family, otherId, entryId, true);
    if (!holds(entrySide, other.$jazz.id)) {
      (entrySide as unknown as { $jazz: { push(v: unknown): void } }).$jazz.push(other);
      say(`Added ${family.name} to entry ${family.entryList} list`);
    } else {
      say(`${family.label} already exists on entry`);
    }
    if (!holds(otherSide, entry.$jazz.id)) {
      (otherSide as unknown as { $jazz: { push(v: unknown): void } }).$jazz.push(entry);
      say(`Added entry to ${family.name} entries list`);
    } else {
      say(`Entry already exists on ${family.name}`);
    }
  };

  const unlinkFromEntry = async (family: Family, otherId: string, entryId: string) => {
    const say = (text: string) => log[family.level](text, { [`${family.name}Id`]: otherId, entryId });
    say(`Removing ${family.name} from entry`);
    const { otherSide, entrySide, other, entry } = await loadPair(family, otherId, entryId, false);
    removeId(entrySide, other.$jazz.id);
    say(`Removed ${family.name} from entry ${family.entryList} list`);
    removeId(otherSide, entry.$jazz.id);
    say(`Removed entry from ${family.name} entries list`);
  };

  const addCollectionToEntry = ({ collectionId, entryId }: { collectionId: string; entryId: string }) =>
    linkToEntry(families.collection, collectionId, entryId);
  const removeCollectionFromEntry = ({ collectionId, entryId }: { collectionId: string; entryId: string }) =>
    unlinkFromEntry(families.collection, collectionId, entryId);
  const addTagToEntry = ({ tagId, entryId }: { tagId: string; entryId: string }) =>
    linkToEntry(families.tag, tagId, entryId);
  const removeTagFromEntry = ({ tagId, entryId }: { tagId: string; entryId: string }) =>
    unlinkFromEntry(families.tag, tagId, entryId);
  const addQuestToEntry = ({ questId, entryId }: { questId: string; entryId: string }) =>
    linkToEntry(families.quest, questId, entryId);
  const removeQuestFromEntry = ({ questId, entryId }: { questId: string; entryId: string }) =>
    unlinkFromEntry(families.quest, questId, entryId);
  return {
    addCollectionToEntry,
    removeCollectionFromEntry,
    addTagToEntry,
    removeTagFromEntry,
    addQuestToEntry,
    removeQuestFromEntry,
  };
}

type RelationActions = ReturnType<typeof relationActions>;

/** Files and images: uploads, and their links with notes. */
function attachmentActions({ workspace, owner, loadAs, log }: ActionsContext) {
  const uploadFile =
    ({ cb }: { cb: (attachment: QwAttachment) => void }) =>
    async (file: File, onProgress?: (progress: number) => void) => {
      const fileName = file.name;
      const fileContentType = file.type;
      let attachment: QwAttachment;
      if (fileContentType.startsWith("image/")) {
        const image = await createImage(file, { owner, progressive: true, placeholder: "blur" });
        log.debug("Image created", { fileName });
        attachment = QwImage.create({ version: 1, kind: "image", fileName, fileContentType, content: image }, owner);
      } else {
        const content = await co.fileStream().createFromBlob(file, { owner, ...(onProgress ? { onProgress } : {}) });
        attachment = QwFile.create({ version: 1, kind: "file", fileName, fileContentType, content }, owner);
      }
      workspace.attachments.$jazz.push(attachment);
      cb(attachment);
      return attachment.$jazz.id;
    };

  const addAttachmentToEntry = async ({ entryId, attachmentId }: { entryId: string; attachmentId: string }) => {
    log.debug("Adding attachment to entry", { entryId, attachmentId });
    const entry = await Entry.load(entryId, { loadAs, resolve: { attachments: true } });
    if (!entry.$isLoaded) return fail("Could not find entry to add attachment", { entryId, attachmentId });
    const attachment = await loadAttachment(attachmentId);
    if (!attachment) return fail("Could not find attachment to add", { entryId, attachmentId });
    requireInWorkspace(workspace, "attachment", entry, entry.attachments, attachment);
    if (!holds(entry.attachments, attachment.$jazz.id)) entry.attachments.$jazz.push(attachment);
    log.debug("Attachment added to entry", { entryId, attachmentId });
  };

  const removeAttachmentFromEntry = async ({ entryId, attachmentId }: { entryId: string; attachmentId: string }) => {
    log.debug("Removing attachment from entry", { entryId, attachmentId });
    const entry = await Entry.load(entryId, { loadAs, resolve: { attachments: true } });
    if (!entry.$isLoaded) return fail("Could not find entry to remove attachment", { entryId, attachmentId });
    requireInWorkspace(workspace, "note", entry, entry.attachments);
    removeId(entry.attachments, attachmentId);
    log.debug("Attachment removed from entry", { entryId, attachmentId });
  };

  const loadAttachment = async (id: string) => {
    const attachment = await Attachment.load(id, { loadAs });
    return attachment.$isLoaded ? attachment : null;
  };

  return { uploadFile, addAttachmentToEntry, removeAttachmentFromEntry };
}

type AttachmentActions = ReturnType<typeof attachmentActions>;

/** Notes: a new one, and deleting one with its relations. */
function noteActions(
  { workspace, owner, loadAs, clerkUserId, log, richText }: ActionsContext,
  {
    removeCollectionFromEntry,
    removeTagFromEntry,
    removeQuestFromEntry,
    removeAttachmentFromEntry,
  }: RelationActions & AttachmentActions,
) {
  const newNote = ({ text }: { text?: string } = {}) => {
    const entry = Entry.create(
      {
        version: 5,
        deleted: false,
        text: richText(text ?? "<p></p>"),
        tags: TagList.create([], owner),
        collections: CollectionList.create([], owner),
        quests: QuestList.create([], owner),
        attachments: AttachmentList.create([], owner),
        creatorClerkUserId: clerkUserId,
      },
      owner,
    );
    workspace.activityFeed.$jazz.push(entry);
    workspace.notes.$jazz.unshift(entry);
    return entry;
  };

  const deleteNote = async ({ noteId }: { noteId: string }) => {
    log.debug("Deleting note", { noteId });
    const note = await Entry.load(noteId, {
      loadAs,
      resolve: {
        text: true,
        collections: { $each: { $onError: "catch" } },
        tags: { $each: { $onError: "catch" } },
        quests: { $each: { $onError: "catch" } },
        attachments: { $each: { $onError: "catch" } },
      },
    });
    if (!note.$isLoaded) return fail("Note not found for deletion", { noteId });
    requireInWorkspace(workspace, "note", note);
    log.debug("Marking note as deleted", { noteId });
    note.$jazz.set("deleted", true);
    note.text.$jazz.applyDiff("<p></p>");
    removeId(workspace.notes, note.$jazz.id);
    log.debug("Removing relations", { noteId });
    await Promise.all([
      ...loadedIds(workspace, note.collections).map((collectionId) =>
        removeCollectionFromEntry({ collectionId, entryId: noteId }),
      ),
      ...loadedIds(workspace, note.tags).map((tagId) => removeTagFromEntry({ tagId, entryId: noteId })),
      ...loadedIds(workspace, note.quests).map((questId) => removeQuestFromEntry({ questId, entryId: noteId })),
      // an attachment that cannot be read is still taken off the note
      ...idsOf(note.attachments)
        .filter((id): id is string => typeof id === "string")
        .map((attachmentId) => removeAttachmentFromEntry({ entryId: noteId, attachmentId })),
    ]);
    log.debug("Note deleted", { noteId });
  };

  return { newNote, deleteNote };
}

/** Collections and their tree. */
function collectionActions(
  { workspace, owner, loadAs, log, richText, stringList }: ActionsContext,
  { removeCollectionFromEntry }: RelationActions,
) {
  const createNewCollection = async ({
    name,
    parentCollectionId,
  }: {
    name: string;
    parentCollectionId?: string | null;
  }) => {
    let parent: co.loaded<typeof Collection, { childCollections: true }> | undefined;
    if (parentCollectionId) {
      const loaded = await Collection.load(parentCollectionId, { loadAs, resolve: { childCollections: true } });
      if (!loaded.$isLoaded) throw new Error("Parent collection not found");
      requireInWorkspace(workspace, "parent collection", loaded, loaded.childCollections);
      parent = loaded;
    }
    const collection = Collection.create(
      {
        version: 1,
        deleted: false,
        tagId: `collection:${parseIdentifier(name)}`,
        name,
        content: richText("<p></p>"),
        keywords: stringList(),
        entries: EntryList.create([], owner),
        childCollections: CollectionList.create([], owner),
        ...(parent ? { parentCollection: parent } : {}),
      },
      owner,
    );
    parent?.childCollections.$jazz.push(collection);
    workspace.collections.$jazz.push(collection);
    return collection.$jazz.id;
  };

  // Unlinks a child collection from its parent; the child becomes top-level.
  const unlinkChildCollection = async ({ parentId, childId }: { parentId: string; childId: string }) => {
    const parent = await Collection.load(parentId, { loadAs, resolve: { childCollections: true } });
    const child = await Collection.load(childId, { loadAs });
    if (!parent.$isLoaded || !child.$isLoaded) {
      log.error("Parent collection or child collection not found", { parentId, childId });
      return;
    }
    requireInWorkspace(workspace, "collection", parent, parent.childCollections, child);
    removeId(parent.childCollections, child.$jazz.id);
    child.$jazz.delete("parentCollection");
  };

  const deleteCollection = async ({ collectionId }: { collectionId: string }) => {
    log.debug("Deleting collection", { collectionId });
    const collection = await Collection.load(collectionId, {
      loadAs,
      resolve: {
        content: true,
        keywords: true,
        entries: { $each: { $onError: "catch" } },
        childCollections: { $each: { $onError: "catch" } },
        parentCollection: { $onError: "catch" },
      },
    });
    if (!collection.$isLoaded) return fail("Collection not found for deletion", { collectionId });
    requireInWorkspace(workspace, "collection", collection);
    log.debug("Marking collection as deleted", { collectionId });
    collection.$jazz.set("deleted", true);
    collection.content.$jazz.applyDiff("<p></p>");
    collection.$jazz.set("name", "");
    removeAll(collection.keywords);
    removeId(workspace.collections, collection.$jazz.id);
    log.debug("Removing relations", { collectionId });
    await Promise.all([
      ...[...collection.entries]
        .filter((entry) => entry?.$isLoaded && inWorkspace(workspace, entry))
        .map((entry) => removeCollectionFromEntry({ collectionId, entryId: entry!.$jazz.id })),
      ...[...collection.childCollections]
        .filter((child) => child?.$isLoaded && inWorkspace(workspace, child))
        .map((child) => unlinkChildCollection({ parentId: collectionId, childId: child!.$jazz.id })),
    ]);
    const parent = collection.parentCollection;
    if (parent?.$isLoaded) await unlinkChildCollection({ parentId: parent.$jazz.id, childId: collectionId });
    log.debug("Collection deleted", { collectionId });
  };

  return { createNewCollection, deleteCollection };
}

/** Tags, one per identifier. */
function tagActions(
  { workspace, owner, loadAs, log, richText, stringList }: ActionsContext,
  { removeTagFromEntry }: RelationActions,
) {
  const createNewTag = ({ name, color }: { name: string; color?: string }) => {
    const place = placeTag(name, (key) => {
      const id = workspace.tags.$jazz.raw.get(key);
      if (typeof id !== "string") return undefined;
      const held = workspace.tags[key as `tag:${string}`];
      return held?.$isLoaded ? { id, ...readNamed(held) } : { id };
    });
    if ("reuse" in place) {
      log.debug("Tag already exists", { existingId: place.reuse });
      return place.reuse;
    }
    const tagId = place.key as `tag:${string}`;
    const tag = Tag.create(
      {
        version: 2,
        deleted: false,
        color: color ?? pickColor(),
        name,
        tagId,
        content: richText(""),
        keywords: stringList(),
        entries: EntryList.create([], owner),
      },
      owner,
    );
    workspace.tags.$jazz.set(tagId, tag);
    return tag.$jazz.id;
  };

  const deleteTag = async ({ tagId }: { tagId: string }) => {
    log.debug("Deleting tag", { tagId });
    const tag = await Tag.load(tagId, {
      loadAs,
      resolve: { content: true, keywords: true, entries: { $each: { $onError: "catch" } } },
    });
    if (!tag.$isLoaded) return fail("Tag not found for deletion", { tagId });
    requireInWorkspace(workspace, "tag", tag);
    log.debug("Marking tag as deleted", { tagId });
    // the key may meanwhile name another tag; that one stays
    if (workspace.tags.$jazz.raw.get(tag.tagId) === tag.$jazz.id) workspace.tags.$jazz.delete(tag.tagId);
    tag.$jazz.set("deleted", true);
    tag.content.$jazz.applyDiff("<p></p>");
    tag.$jazz.set("name", "");
    removeAll(tag.keywords);
    log.debug("Removing relations", { tagId });
    await Promise.all(
      [...tag.entries]
        .filter((entry) => entry?.$isLoaded && inWorkspace(workspace, entry))
        .map((entry) => removeTagFromEntry({ tagId, entryId: entry!.$jazz.id })),
    );
    log.debug("Tag deleted", { tagId });
  };

  return { createNewTag, deleteTag };
}

/** Todo items and their tree of sub-items. */
function questActions(
  { workspace, owner, loadAs, clerkUserId, log, richText, stringList }: ActionsContext,
  { removeQuestFromEntry }: RelationActions,
) {
  const newTodo = ({ text, parentQuestId }: { text: string; parentQuestId?: string }) =>
    newQuest({ content: richText(text), attachments: AttachmentList.create([], owner), parentQuestId });

  const newQuest = async ({
    content,
    attachments,
    parentQuestId,
    participantClerkUserIds,
  }: {
    content: CoRichText;
    attachments: AttachmentListValue;
    parentQuestId?: string;
    participantClerkUserIds?: string[];
  }) => {
    log.debug("Creating new quest");
    const name = titleForMd(htmlToMd(content.toString()));
    const quest = Quest.create(
      {
        version: 2,
        tagId: `quest:${parseIdentifier(name)}`,
        deleted: false,
        name,
        content,
        keywords: stringList(),
        completed: false,
        participantClerkUserIds: stringList(participantClerkUserIds ?? [clerkUserId]),
        entries: EntryList.create([], owner),
        childQuests: QuestList.create([], owner),
        parentQuests: QuestList.create([], owner),
        attachments,
      },
      owner,
    );
    workspace.quests.$jazz.push(quest);
    if (parentQuestId) {
      log.debug("Adding parent quest linking", { parentQuestId, questId: quest.$jazz.id });
      await addChildQuest({ questId: parentQuestId, childQuestId: quest.$jazz.id });
    }
    return quest.$jazz.id;
  };

  const deleteQuest = async ({ questId }: { questId: string }) => {
    log.debug("Deleting quest", { questId });
    const quest = await Quest.load(questId, {
      loadAs,
      resolve: {
        content: true,
        keywords: true,
        participantClerkUserIds: true,
        attachments: true,
        entries: { $each: { $onError: "catch" } },
        childQuests: { $each: { $onError: "catch" } },
        parentQuests: { $each: { $onError: "catch" } },
      },
    });
    if (!quest.$isLoaded) return fail("Quest not found for deletion", { questId });
    requireInWorkspace(workspace, "todo item", quest);
    log.debug("Marking quest as deleted", { questId });
    quest.$jazz.set("deleted", true);
    quest.content.$jazz.applyDiff("<p></p>");
    quest.$jazz.set("name", "");
    removeAll(quest.keywords);
    removeAll(quest.participantClerkUserIds);
    removeAll(quest.attachments);
    removeId(workspace.quests, quest.$jazz.id);
    log.debug("Removing relations", { questId });
    await Promise.all([
      ...loadedIds(workspace, quest.entries).map((entryId) => removeQuestFromEntry({ questId, entryId })),
      ...loadedIds(workspace, quest.childQuests).map((childQuestId) => removeChildQuest({ questId, childQuestId })),
      ...loadedIds(workspace, quest.parentQuests).map((parentId) =>
        removeChildQuest({ questId: parentId, childQuestId: questId }),
      ),
    ]);
    log.debug("Quest deleted", { questId });
  };

  const loadQuestPair = async (questId: string, childQuestId: string) => {
    const parent = await Quest.load(questId, { loadAs, resolve: { childQuests: true } });
    const child = await Quest.load(childQuestId, { loadAs, resolve: { parentQuests: true } });
    if (!parent.$isLoaded || !child.$isLoaded) {
      log.error("Quest or child quest not found", { questId, childQuestId });
      return null;
    }
    requireInWorkspace(workspace, "todo item", parent, parent.childQuests, child, child.parentQuests);
    return { parent, child };
  };

  // True when `ancestorId` is `questId` or lies above it through parent links.
  const isAncestorOrSelf = async (ancestorId: string, questId: string) => {
    const seen = new Set<string>();
    const queue = [questId];
    while (queue.length > 0) {
      const id = queue.shift()!;
      if (id === ancestorId) return true;
      if (seen.has(id)) continue;
      seen.add(id);
      const quest = await Quest.load(id, { loadAs, resolve: { parentQuests: true } });
      if (quest.$isLoaded) queue.push(...idsOf(quest.parentQuests).filter((p): p is string => typeof p === "string"));
    }
    return false;
  };

  const addChildQuest = async ({ questId, childQuestId }: { questId: string; childQuestId: string }) => {
    log.debug("Adding child quest", { questId, childQuestId });
    const pair = await loadQuestPair(questId, childQuestId);
    if (!pair) return;
    if (await isAncestorOrSelf(childQuestId, questId)) {
      fail("A todo item cannot be a sub-item of itself or of one of its own sub-items", { questId, childQuestId });
    }
    const { parent, child } = pair;
    if (!holds(parent.childQuests, child.$jazz.id)) parent.childQuests.$jazz.push(child);
    if (!holds(child.parentQuests, parent.$jazz.id)) child.parentQuests.$jazz.push(parent);
    log.debug("Child quest added", { questId, childQuestId });
  };

  const removeChildQuest = async ({ questId, childQuestId }: { questId: string; childQuestId: string }) => {
    log.debug("Removing child quest", { questId, childQuestId });
    const pair = await loadQuestPair(questId, childQuestId);
    if (!pair) return;
    removeId(pair.parent.childQuests, pair.child.$jazz.id);
    removeId(pair.child.parentQuests, pair.parent.$jazz.id);
    log.debug("Child quest removed", { questId, childQuestId });
  };

  return { newTodo, newQuest, deleteQuest, addChildQuest, removeChildQuest };
}

/** The actions of one workspace for one person: every creation, deletion, link and unlink of its objects. */
export const workspaceActions = ({
  clerkUserId,
  workspace,
  loadAs,
}: {
  clerkUserId: string;
  workspace: ActionsWorkspace;
  loadAs: LoadAs;
}) => {
  const owner: Group = workspace.$jazz.owner;
  const ctx: ActionsContext = {
    workspace,
    owner,
    loadAs,
    clerkUserId,
    log: logger().with({ workspaceId: workspace.$jazz.id, clerkUserId }),
    richText: (text) => co.richText().create(text, owner),
    stringList: (items = []) => co.list(z.string()).create(items, owner),
  };
  const relations = relationActions(ctx);
  const attachments = attachmentActions(ctx);
  const repairs = relationRepairs(ctx);
  return {
    ...noteActions(ctx, { ...relations, ...attachments }),
    ...collectionActions(ctx, relations),
    ...tagActions(ctx, relations),
    ...questActions(ctx, relations),
    ...relations,
    ...attachments,
    ...repairs,
  };
};

export type WorkspaceActions = ReturnType<typeof workspaceActions>;
