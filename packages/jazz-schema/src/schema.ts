import { co, z, type Group } from "jazz-tools";
import { logger } from "./logging";

// ---------------------------------------------------------------------------
// Typed identifiers

export const TagKindMap = ["tag", "link", "concept", "quest", "collection"] as const;
export type TagKind = (typeof TagKindMap)[number];
export const TagKindSchema = z.enum(TagKindMap);

const isUrl = (text: string) => {
  try {
    new URL(text);
    return true;
  } catch {
    return false;
  }
};

export const TagTagIdSchema = z.templateLiteral(["tag:", z.string()]);
export const TagLinkIdSchema = z
  .templateLiteral(["link:", z.string()])
  .refine((id) => isUrl(id.slice("link:".length)), 'A link id is "link:" followed by a URL');
export const TagConceptIdSchema = z.templateLiteral(["concept:", z.string()]);
export const TagQuestIdSchema = z.templateLiteral(["quest:", z.string()]);
export const TagCollectionIdSchema = z.templateLiteral(["collection:", z.string()]);
export const TagIdSchema = z.union([
  TagTagIdSchema,
  TagLinkIdSchema,
  TagConceptIdSchema,
  TagQuestIdSchema,
  TagCollectionIdSchema,
]);

export type TagTagId = z.infer<typeof TagTagIdSchema>;
export type TagLinkId = z.infer<typeof TagLinkIdSchema>;
export type TagConceptId = z.infer<typeof TagConceptIdSchema>;
export type TagQuestId = z.infer<typeof TagQuestIdSchema>;
export type TagCollectionId = z.infer<typeof TagCollectionIdSchema>;
export type TagId = z.infer<typeof TagIdSchema>;

/** The kind named by a typed identifier's prefix; throws for an id without a known prefix. */
export const tagIdToKind = (id: string): TagKind => {
  for (const kind of TagKindMap) {
    if (id.startsWith(`${kind}:`)) return kind;
  }
  throw new Error(`Unknown tag id kind: ${JSON.stringify(id)}`);
};

// ---------------------------------------------------------------------------
// Migration helpers

type Migratable = {
  $jazz: {
    owner: Group;
    has(key: string): boolean;
    raw: { get(key: string): unknown };
  };
};

// Only a writer can upgrade a record; a reader sees it as stored.
const canMigrate = (record: Migratable) => {
  const role = record.$jazz.owner.myRole();
  return role === "admin" || role === "manager" || role === "writer";
};

type Step = { from: number; to: number; run: () => void };

/**
 * Takes a record through every missing version step, in ascending order, each
 * step writing its target version. A record already at `current` is not touched.
 */
const migrateSteps = (record: Migratable, current: number, steps: Step[]): undefined => {
  const stored = record.$jazz.raw.get("version");
  if (stored === current || typeof stored !== "number" || !canMigrate(record)) return;
  let version = stored;
  for (const step of steps) {
    if (version !== step.from) continue;
    step.run();
    setVersion(record, step.to);
    version = step.to;
  }
};

// Intermediate versions are not the declared literal, so they skip validation.
const setVersion = (record: Migratable, version: number) =>
  (record.$jazz as unknown as { set(k: string, v: unknown, o: object): void }).set("version", version, {
    validation: "loose",
  });

// ---------------------------------------------------------------------------
// Attachments

export const QwFile = co.map({
  version: z.literal(1),
  kind: z.literal("file"),
  fileName: z.string(),
  fileContentType: z.string(),
  content: co.fileStream(),
});

export const QwImage = co.map({
  version: z.literal(1),
  kind: z.literal("image"),
  fileName: z.string(),
  fileContentType: z.string(),
  content: co.image(),
});

export const Attachment = co.discriminatedUnion("kind", [QwFile, QwImage]);
export type QwFile = co.loaded<typeof QwFile>;
export type QwImage = co.loaded<typeof QwImage>;
export type QwAttachment = QwFile | QwImage;
export const AttachmentList = co.list(Attachment);

// ---------------------------------------------------------------------------
// Notes, tags, collections, todo items

export const Entry = co
  .map({
    version: z.literal(5),
    deleted: z.boolean(),
    text: co.richText(),
    get tags(): co.List<typeof Tag> {
      return TagList;
    },
    get collections(): co.List<typeof Collection> {
      return CollectionList;
    },
    get quests(): co.List<typeof Quest> {
      return QuestList;
    },
    attachments: AttachmentList,
    creatorClerkUserId: z.string(),
  })
  .withMigration((entry): undefined => {
    const owner = entry.$jazz.owner;
    migrateSteps(entry, 5, [
      { from: 1, to: 2, run: () => {} },
      {
        from: 2,
        to: 3,
        run: () => {
          entry.$jazz.set("collections", CollectionList.create([], owner));
          entry.$jazz.set("quests", QuestList.create([], owner));
        },
      },
      { from: 3, to: 4, run: () => entry.$jazz.set("attachments", AttachmentList.create([], owner)) },
      {
        from: 4,
        to: 5,
        run: () => {
          logger().debug("Migrating Entry to version 5");
          if (!entry.$jazz.has("creatorClerkUserId")) entry.$jazz.set("creatorClerkUserId", "");
        },
      },
    ]);
  });
export type Entry = co.loaded<typeof Entry>;
export const EntryList = co.list(Entry);
export const EntryFeed = co.feed(Entry);

export const Tag = co
  .map({
    version: z.literal(2),
    tagId: TagTagIdSchema,
    deleted: z.boolean(),
    name: z.string(),
    content: co.richText(),
    keywords: co.list(z.string()),
    color: z.string(),
    get entries(): co.List<typeof Entry> {
      return EntryList;
    },
  })
  .withMigration((tag) => migrateSteps(tag, 2, [{ from: 1, to: 2, run: () => {} }]));
export type Tag = co.loaded<typeof Tag>;
export const TagList = co.list(Tag);

export const Collection = co.map({
  version: z.literal(1),
  tagId: TagCollectionIdSchema,
  deleted: z.boolean(),
  name: z.string(),
  content: co.richText(),
  keywords: co.list(z.string()),
  get entries(): co.List<typeof Entry> {
    return EntryList;
  },
  get parentCollection(): co.Optional<typeof Collection> {
    return co.optional(Collection);
  },
  get childCollections(): co.List<typeof Collection> {
    return CollectionList;
  },
});
export type Collection = co.loaded<typeof Collection>;
export const CollectionList: co.List<typeof Collection> = co.list(Collection);

export const Quest = co
  .map({
    version: z.literal(2),
    tagId: TagQuestIdSchema,
    deleted: z.boolean(),
    name: z.string(),
    content: co.richText(),
    keywords: co.list(z.string()),
    participantClerkUserIds: co.list(z.string()),
    completed: z.boolean(),
    get entries(): co.List<typeof Entry> {
      return EntryList;
    },
    get parentQuests(): co.List<typeof Quest> {
      return QuestList;
    },
    get childQuests(): co.List<typeof Quest> {
      return QuestList;
    },
    attachments: AttachmentList,
  })
  .withMigration((quest) =>
    migrateSteps(quest, 2, [
      { from: 1, to: 2, run: () => quest.$jazz.set("attachments", AttachmentList.create([], quest.$jazz.owner)) },
    ]),
  );
export type Quest = co.loaded<typeof Quest>;
export const QuestList: co.List<typeof Quest> = co.list(Quest);

// ---------------------------------------------------------------------------
// Chats

const partTextFix = (part: Migratable & { text?: unknown }): undefined => {
  if (!canMigrate(part)) return;
  const text = part.$jazz.has("text") ? (part.text as { $jazz?: { loadingState?: string } } | null) : null;
  const state = text?.$jazz?.loadingState;
  if (!text || state === "unavailable" || state === "unauthorized") {
    (part.$jazz as unknown as { set(k: string, v: unknown): void }).set(
      "text",
      co.richText().create("", part.$jazz.owner),
    );
  }
};

export const ChatMessageTextPart = co.map({
  type: z.literal("text"),
  text: co.richText(),
  state: z.enum(["done", "streaming"]),
});

export const ChatMessageReasoningPart = co.map({
  type: z.literal("reasoning"),
  text: co.richText(),
  state: z.enum(["done", "streaming"]),
});

export const ToolPartStateSchema = z.enum(["input-streaming", "input-available", "output-available", "output-error"]);

export const ChatMessageToolUIPart = co
  .map({
    type: z.literal("tool"),
    typeName: z.string(),
    text: co.richText(),
    toolCallId: z.string(),
    state: ToolPartStateSchema,
    input: z.json(),
    output: z.json(),
    inputV2: co.optional(co.plainText()),
    outputV2: co.optional(co.plainText()),
    errorText: z.string(),
    providerExecuted: z.boolean(),
  })
  .withMigration((part): undefined => {
    partTextFix(part);
    if (!canMigrate(part)) return;
    if (typeof part.$jazz.raw.get("state") !== "string") {
      part.$jazz.applyDiff({
        state: "output-error",
        input: null,
        output: null,
        errorText: "Tool call data not available",
      });
    }
    if (part.$jazz.raw.get("input") !== null || part.$jazz.raw.get("output") !== null) {
      void moveToolPartIO(part.$jazz.id, part.$jazz.loadedAs).catch(() => {});
    }
  });
export type ChatMessageToolUIPart = co.loaded<typeof ChatMessageToolUIPart>;

// Moves a tool part's whole-value input and output into their JSON texts.
async function moveToolPartIO(id: string, loadAs: ChatMessageToolUIPart["$jazz"]["loadedAs"]) {
  const part = await ChatMessageToolUIPart.load(id, {
    loadAs,
    resolve: { inputV2: { $onError: "catch" }, outputV2: { $onError: "catch" } },
  });
  if (!part.$isLoaded) return;
  for (const [valueKey, textKey] of [
    ["input", "inputV2"],
    ["output", "outputV2"],
  ] as const) {
    let text = part[textKey];
    if (!text || !text.$isLoaded) {
      text = co.plainText().create("", part.$jazz.owner);
      part.$jazz.set(textKey, text);
    }
    const value = part.$jazz.raw.get(valueKey);
    if (value !== null && value !== undefined) {
      text.$jazz.applyDiff(JSON.stringify(value));
      part.$jazz.set(valueKey, null);
    }
  }
}

export const ChatMessageSourceUrlUiPart = co
  .map({
    type: z.literal("source-url"),
    text: co.richText(),
    sourceId: z.string(),
    url: z.string(),
    title: z.string(),
    providerMetadata: z.json(),
  })
  .withMigration(partTextFix);

export const ChatMessageFilePart = co
  .map({
    type: z.literal("file"),
    text: co.richText(),
    mediaType: z.string(),
    filename: z.string(),
    url: z.string(),
  })
  .withMigration(partTextFix);

export const ChatMessageDataPart = co
  .map({
    type: z.literal("data"),
    text: co.richText(),
    typeName: z.string(),
    id: z.string(),
    data: co.record(z.string(), co.plainText()),
  })
  .withMigration(partTextFix);

export const ChatMessageStepStartPart = co
  .map({
    type: z.literal("step-start"),
    text: co.richText(),
  })
  .withMigration(partTextFix);

export const ChatMessageSourceDocumentUiPart = co
  .map({
    type: z.literal("source-document"),
    text: co.richText(),
    sourceId: z.string(),
    mediaType: z.string(),
    title: z.string(),
    filename: z.string(),
    providerMetadata: z.json(),
  })
  .withMigration(partTextFix);

const partKinds = [
  ChatMessageTextPart,
  ChatMessageReasoningPart,
  ChatMessageToolUIPart,
  ChatMessageSourceUrlUiPart,
  ChatMessageFilePart,
  ChatMessageDataPart,
  ChatMessageStepStartPart,
  ChatMessageSourceDocumentUiPart,
] as const;

// A union member that lacks a reference field of another member is loaded through
// a stand-in class without its migration. Declaring the missing fields as absent
// (never written) keeps each member's own class, and so its migration.
const unionRefKeys = ["inputV2", "outputV2", "data"] as const;
const padded = <S extends (typeof partKinds)[number]>(schema: S): S => {
  const missing = unionRefKeys.filter((key) => !(key in schema.shape));
  if (missing.length === 0) return schema;
  return schema.extend(Object.fromEntries(missing.map((key) => [key, z.optional(z.z.null())]))) as unknown as S;
};

export const ChatMessagePart = co.discriminatedUnion("type", [
  padded(ChatMessageTextPart),
  padded(ChatMessageReasoningPart),
  padded(ChatMessageToolUIPart),
  padded(ChatMessageSourceUrlUiPart),
  padded(ChatMessageFilePart),
  padded(ChatMessageDataPart),
  padded(ChatMessageStepStartPart),
  padded(ChatMessageSourceDocumentUiPart),
]);
export type ChatMessagePart = co.loaded<typeof ChatMessagePart>;
export const ChatMessagePartList = co.list(ChatMessagePart);

export const ChatMessage = co.map({
  version: z.literal(1),
  deleted: z.boolean(),
  messageId: z.string(),
  role: z.enum(["system", "user", "assistant"]),
  parts: ChatMessagePartList,
});
export type ChatMessage = co.loaded<typeof ChatMessage>;
export const ChatMessageList = co.list(ChatMessage);

export const ChatConfig = co
  .map({
    version: z.literal(2),
    useMemory: z.boolean(),
    useWebSearch: z.boolean(),
    useNoteSearch: z.boolean(),
    contextNoteIds: z.array(z.string()),
  })
  .withMigration((config) =>
    migrateSteps(config, 2, [{ from: 1, to: 2, run: () => config.$jazz.set("contextNoteIds", []) }]),
  );
export type ChatConfig = co.loaded<typeof ChatConfig>;

export const ChatStateSchema = z.enum(["human", "ai", "pending", "error"]);

export const Chat = co
  .map({
    version: z.literal(4),
    deleted: z.boolean(),
    title: z.string(),
    summary: co.richText(),
    messages: ChatMessageList,
    state: ChatStateSchema,
    config: ChatConfig,
    cancelled: z.boolean(),
    errorText: z.string(),
  })
  .withMigration((chat) =>
    migrateSteps(chat, 4, [
      { from: 1, to: 2, run: () => chat.$jazz.set("state", "human") },
      {
        from: 2,
        to: 3,
        run: () =>
          chat.$jazz.set(
            "config",
            ChatConfig.create(
              { version: 2, useMemory: true, useNoteSearch: true, useWebSearch: false, contextNoteIds: [] },
              chat.$jazz.owner,
            ),
          ),
      },
      { from: 3, to: 4, run: () => chat.$jazz.applyDiff({ cancelled: false, errorText: "" }) },
    ]),
  );
export type Chat = co.loaded<typeof Chat>;
export const ChatList = co.list(Chat);

// ---------------------------------------------------------------------------
// Workspaces and accounts

export const QuendelWorkspaceMember = co
  .map({
    version: z.literal(3),
    deleted: z.boolean(),
    name: z.string(),
    clerkId: z.string(),
    jazzAccountId: z.string(),
    profile: co.richText(),
    chats: ChatList,
  })
  .withMigration((member) =>
    migrateSteps(member, 3, [
      { from: 1, to: 2, run: () => member.$jazz.set("chats", ChatList.create([], member.$jazz.owner)) },
      { from: 2, to: 3, run: () => member.$jazz.set("jazzAccountId", "") },
    ]),
  );
export type QuendelWorkspaceMember = co.loaded<typeof QuendelWorkspaceMember>;

export const QuendelWorkspace = co
  .map({
    version: z.literal(5),
    deleted: z.boolean(),
    name: z.string(),
    clerkId: z.string(),
    members: co.record(z.string(), QuendelWorkspaceMember),
    // "invitated" is the stored key's own spelling; records, the backend and the members list rely on it
    invitatedEmails: co.list(z.string()),
    activityFeed: EntryFeed,
    notes: EntryList,
    tags: co.record(z.string(), Tag),
    collections: CollectionList,
    quests: QuestList,
    attachments: co.feed(Attachment),
    /** Set once every note of the activity feed is in `notes`; later opens skip the check. */
    notesCopied: z.optional(z.boolean()),
  })
  .withMigration((workspace): undefined => {
    if (!canMigrate(workspace)) return;
    const owner = workspace.$jazz.owner;
    const wasCurrent = workspace.$jazz.raw.get("version") === 5;
    migrateSteps(workspace, 5, [
      { from: 1, to: 2, run: () => workspace.$jazz.set("invitatedEmails", co.list(z.string()).create([], owner)) },
      {
        from: 2,
        to: 3,
        run: () => {
          workspace.$jazz.set("collections", CollectionList.create([], owner));
          workspace.$jazz.set("quests", QuestList.create([], owner));
        },
      },
      { from: 3, to: 4, run: () => workspace.$jazz.set("attachments", co.feed(Attachment).create([], owner)) },
      {
        from: 4,
        to: 5,
        run: () => {
          logger().debug("Migrating Workspace to version 5");
          const notes = EntryList.create([], owner);
          workspace.$jazz.set("notes", notes);
          const { id, loadedAs } = workspace.$jazz;
          copyNotesFromFeed(id, notes.$jazz.id, loadedAs).catch((error: unknown) =>
            logger().error("Failed to migrate notes", { error }),
          );
        },
      },
    ]);
    if (wasCurrent && workspace.$jazz.raw.get("notesCopied") !== true) {
      const { id, loadedAs } = workspace.$jazz;
      resumeNotesCopy(id, loadedAs).catch((error: unknown) =>
        logger().error("Failed to resume notes migration", { error }),
      );
    }
  });
export type QuendelWorkspace = co.loaded<typeof QuendelWorkspace>;
type LoadAs = QuendelWorkspace["$jazz"]["loadedAs"];

const loadForNotesCopy = (id: string, loadAs: LoadAs) =>
  QuendelWorkspace.load(id, {
    loadAs,
    resolve: {
      activityFeed: { $each: { text: true, $onError: "catch" } },
      members: { $each: { $onError: "catch" } },
    },
  });
// The resume needs no note texts.
const loadForNotesResume = (id: string, loadAs: LoadAs) =>
  QuendelWorkspace.load(id, {
    loadAs,
    resolve: {
      activityFeed: { $each: { $onError: "catch" } },
      members: { $each: { $onError: "catch" } },
    },
  }) as ReturnType<typeof loadForNotesCopy>;
type CopySource = Extract<Awaited<ReturnType<typeof loadForNotesCopy>>, { $isLoaded: true }>;

// Each writing account's notes in feed order, with the member key of the account.
const feedNotes = (workspace: CopySource) => {
  const memberByAccount = new Map<string, string>();
  for (const [clerkId, member] of Object.entries(workspace.members)) {
    if (member?.$isLoaded) memberByAccount.set(member.jazzAccountId, clerkId);
  }
  const result: { note: Entry; creator: string }[] = [];
  for (const [accountId, byAccount] of Object.entries(workspace.activityFeed.perAccount)) {
    for (const item of byAccount.all) {
      const note = item.value as Entry | undefined | { $isLoaded: false };
      if (!note || !note.$isLoaded) continue;
      result.push({ note, creator: memberByAccount.get(accountId) ?? "unknown" });
    }
  }
  return result;
};

type RawIds = { asArray(): unknown[] };
const listIds = (raw: RawIds) => raw.asArray().filter((id): id is string => typeof id === "string");

/**
 * The notes list as it is now, not as an earlier load saw it: another member's
 * copy may have added notes while this one was loading.
 */
async function currentNotes(notesId: string, loadAs: LoadAs) {
  const notes = await EntryList.load(notesId, { loadAs });
  if (!notes.$isLoaded) throw new Error(`Notes list ${notesId} is ${notes.$jazz.loadingState}`);
  return notes;
}

/** Inserts at the front the notes not yet in the list, in the given order; answers how many. */
async function insertMissing(notesId: string, notes: Entry[], loadAs: LoadAs) {
  const list = await currentNotes(notesId, loadAs);
  const present = new Set(listIds(list.$jazz.raw as RawIds));
  const missing = notes.filter((note) => !present.has(note.$jazz.id));
  if (missing.length > 0) list.$jazz.splice(0, 0, ...missing);
  return missing.length;
}

/**
 * Two members who copy at the same moment each add the notes the other has not
 * sent yet. Once both copies have met, every member sees the same order, so
 * each removes the same later copies and one of each note stays.
 */
async function removeDuplicateNotes(notesId: string, loadAs: LoadAs) {
  const list = await currentNotes(notesId, loadAs);
  const seen = new Set<string>();
  const later: number[] = [];
  listIds(list.$jazz.raw as RawIds).forEach((id, index) => (seen.has(id) ? later.push(index) : seen.add(id)));
  if (later.length > 0) list.$jazz.remove(...later);
  return later.length;
}

/** How long a copy waits for other members' copies to arrive before it checks for doubles. */
const COPY_SETTLE_MS = 1_000;

async function settle(loadAs: LoadAs) {
  if ("$jazz" in loadAs) await loadAs.$jazz.waitForAllCoValuesSync({ timeout: 10_000 }).catch(() => {});
  await new Promise((resolve) => setTimeout(resolve, COPY_SETTLE_MS));
}

async function finishCopy(workspaceId: string, notesId: string, loadAs: LoadAs) {
  await settle(loadAs);
  await removeDuplicateNotes(notesId, loadAs);
  const workspace = await QuendelWorkspace.load(workspaceId, { loadAs });
  if (workspace.$isLoaded) workspace.$jazz.set("notesCopied", true);
}

// The version 5 step: fills the `notes` list it made from the activity feed.
async function copyNotesFromFeed(id: string, notesId: string, loadAs: LoadAs) {
  logger().debug("Running migration promise");
  const workspace = await loadForNotesCopy(id, loadAs);
  if (!workspace.$isLoaded) throw new Error(`Workspace ${id} is ${workspace.$jazz.loadingState}`);
  logger().debug("Running data migration");
  const collected = feedNotes(workspace).map(({ note, creator }) => {
    note.$jazz.set("creatorClerkUserId", creator);
    return note;
  });
  await insertMissing(notesId, collected, loadAs);
  logger().debug("Migration done");
  await finishCopy(id, notesId, loadAs);
}

// Ids of the feed's notes, read from the feed itself without loading any note.
const feedIds = (feed: { $jazz: { raw: unknown } }) =>
  Object.values((feed.$jazz.raw as { items: Record<string, { value: unknown }[]> }).items).flatMap((items) =>
    items.map((item) => item.value).filter((id): id is string => typeof id === "string"),
  );

/**
 * A copy cut short leaves notes of the feed out of `notes`. A later run adds the
 * ones still missing, once. Only notes without a creator qualify: those predate
 * `notes`, while a note made since carries its creator and may simply have
 * reached the feed before its `notes` insert. Deleted notes stay out, as a
 * deletion left them. When every note of the feed is in `notes`, nothing is
 * loaded and nothing written; otherwise the finished check is marked on the
 * workspace, so later opens skip it.
 */
async function resumeNotesCopy(id: string, loadAs: LoadAs) {
  const lists = await QuendelWorkspace.load(id, { loadAs, resolve: { activityFeed: true, notes: true } });
  if (!lists.$isLoaded) return;
  const inList = new Set(listIds(lists.notes.$jazz.raw as RawIds));
  if (feedIds(lists.activityFeed).every((noteId) => inList.has(noteId))) return;

  const workspace = await loadForNotesResume(id, loadAs);
  if (!workspace.$isLoaded) return;
  const missing = feedNotes(workspace).filter(
    ({ note }) => !note.deleted && !note.creatorClerkUserId && !inList.has(note.$jazz.id),
  );
  for (const { note, creator } of missing) note.$jazz.set("creatorClerkUserId", creator);
  const notesId = lists.notes.$jazz.id;
  const added = await insertMissing(notesId, missing.map(({ note }) => note), loadAs);
  if (added > 0) logger().debug("Resumed notes migration", { workspaceId: id, added });
  await finishCopy(id, notesId, loadAs);
}

/**
 * The lists of a new workspace, each owned by `owner` itself: every value inside a
 * workspace belongs to the workspace's group (a list created inline would get a
 * group of its own).
 */
export function newWorkspaceLists(owner: Group) {
  return {
    activityFeed: EntryFeed.create([], owner),
    notes: EntryList.create([], owner),
    tags: co.record(z.string(), Tag).create({}, owner),
    collections: CollectionList.create([], owner),
    quests: QuestList.create([], owner),
    attachments: co.feed(Attachment).create([], owner),
  };
}

export const QuendelWorkspaceList = co.list(QuendelWorkspace);

export const QuendelAccountRoot = co
  .map({
    version: z.literal(3),
    workspaces: QuendelWorkspaceList,
  })
  .withMigration((root) =>
    migrateSteps(root, 3, [
      { from: 1, to: 3, run: () => {} },
      {
        from: 2,
        to: 3,
        run: () => {
          try {
            root.$jazz.raw.delete("workspacesV2");
          } catch (error) {
            console.error("Error migrating workspaces:", error);
          }
        },
      },
    ]),
  );
export type QuendelAccountRoot = co.loaded<typeof QuendelAccountRoot>;

/**
 * The account's public profile. `clerkUserId` is the account's own statement of
 * the sign-in user it belongs to: only the account writes its profile, so the
 * backend takes it as the account's proof when it links the two.
 */
export const QuendelProfile = co.profile({ clerkUserId: z.optional(z.string()) });
export type QuendelProfile = co.loaded<typeof QuendelProfile>;

export const QuendelAccount = co
  .account({
    profile: QuendelProfile,
    root: QuendelAccountRoot,
  })
  .withMigration((account): undefined => {
    if (!account.$jazz.has("root")) {
      account.$jazz.set("root", { version: 3, workspaces: [] });
    }
  });
export type QuendelAccount = co.loaded<typeof QuendelAccount>;
