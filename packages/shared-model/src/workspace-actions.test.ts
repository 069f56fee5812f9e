import { configure, reset, type LogRecord } from "@logtape/logtape";
import { Collection, Entry, QuendelWorkspace, Quest, Tag } from "@quendelworth/jazz-schema";
import { parseIdentifier } from "@quendelworth/utils";
import { Group, type Account } from "jazz-tools";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { actionsWorkspaceResolve, DEFAULT_COLORS, workspaceActions, type WorkspaceActions } from "./workspace-actions";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";

// Images are rendered in sizes by the browser build; here the original is enough.
vi.mock("jazz-tools/media", async () => {
  const { co: jazz } = await import("jazz-tools");
  return {
    createImage: vi.fn(async (file: File, { owner }: { owner: Group }) =>
      jazz.image().create(
        { originalSize: [1, 1], progressive: true, original: await jazz.fileStream().createFromBlob(file, { owner }) },
        owner,
      ),
    ),
  };
});

const records: LogRecord[] = [];
const messages = () => records.map((r) => r.message.join(""));

beforeAll(async () => {
  await configure({
    sinks: { memory: (record) => records.push(record) },
    loggers: [
      { category: ["quendelworth"], lowestLevel: "debug", sinks: ["memory"] },
      { category: ["logtape", "meta"], lowestLevel: "warning", sinks: [] },
    ],
  });
});
afterAll(() => reset());

let alice: Account;
let stranger: Account;
let group: Group;
let actions: WorkspaceActions;
let workspaceId: string;

const loadWorkspace = async () => {
  const ws = await QuendelWorkspace.load(workspaceId, {
    loadAs: alice,
    resolve: actionsWorkspaceResolve,
  });
  if (!ws.$isLoaded) throw new Error("workspace not loaded");
  return ws;
};

// A value only `stranger` can read: an id that never loads for alice.
const unreadableId = async () => {
  const own = Group.create({ owner: stranger });
  const tag = Tag.create(
    { version: 2, tagId: "tag:x", deleted: false, name: "x", content: "", keywords: [], color: "#000000", entries: [] },
    own,
  );
  await stranger.$jazz.waitForAllCoValuesSync();
  return tag.$jazz.id;
};

const feedIds = (feed: { perAccount: Record<string, { all: Iterable<{ ref: { id: string } }> }> }) =>
  [...(feed.perAccount[alice.$jazz.id]?.all ?? [])].map((entry) => entry.ref.id);
const ids = (list: Iterable<{ $jazz: { id: string } } | null | undefined>) => [...list].map((item) => item?.$jazz.id);

beforeEach(async () => {
  records.length = 0;
  await setupJazzTestSync();
  alice = await createJazzTestAccount({ isCurrentActiveAccount: true });
  stranger = await createJazzTestAccount();
  group = Group.create({ owner: alice });
  const workspace = newTestWorkspace(group);
  workspaceId = workspace.$jazz.id;
  actions = workspaceActions({ clerkUserId: "user_alice", workspace: await loadWorkspace(), loadAs: alice });
});

const loadNote = async (id: string) => {
  const note = await Entry.load(id, { loadAs: alice, resolve: { text: true, tags: true, collections: true, quests: true, attachments: true } });
  if (!note.$isLoaded) throw new Error("note not loaded");
  return note;
};
const loadEntries = async (schema: typeof Tag | typeof Collection | typeof Quest, id: string) => {
  const other = await (schema as typeof Tag).load(id, { loadAs: alice, resolve: { entries: true } });
  if (!other.$isLoaded) throw new Error("not loaded");
  return ids(other.entries);
};

describe("notes", () => {
  it("a new note comes first in notes and lands in the activity feed", async () => {
    const older = actions.newNote({ text: "<p>old</p>" });
    const note = actions.newNote({});
    const empty = actions.newNote({ text: "" });
    const ws = await loadWorkspace();
    expect(ids(ws.notes)).toEqual([empty.$jazz.id, note.$jazz.id, older.$jazz.id]);
    expect(note.text.toString()).toBe("<p></p>");
    expect(empty.text.toString()).toBe("");
    expect(note.creatorClerkUserId).toBe("user_alice");
    expect(feedIds(ws.activityFeed)).toEqual([
      older.$jazz.id,
      note.$jazz.id,
      empty.$jazz.id,
    ]);
  });

  it("a deleted note is emptied, out of notes and its relations, still in the feed; twice is fine", async () => {
    const note = actions.newNote({ text: "<p>secret</p>" });
    const tagId = actions.createNewTag({ name: "T" });
    const collectionId = await actions.createNewCollection({ name: "C" });
    const questId = await actions.newTodo({ text: "<p>do</p>" });
    await actions.addTagToEntry({ tagId, entryId: note.$jazz.id });
    await actions.addCollectionToEntry({ collectionId, entryId: note.$jazz.id });
    await actions.addQuestToEntry({ questId, entryId: note.$jazz.id });

    await actions.deleteNote({ noteId: note.$jazz.id });
    await actions.deleteNote({ noteId: note.$jazz.id });

    const stored = await loadNote(note.$jazz.id);
    expect(stored.toJSON()).toMatchObject({ deleted: true, text: "<p></p>", tags: [], collections: [], quests: [] });
    const ws = await loadWorkspace();
    expect(ids(ws.notes)).toEqual([]);
    expect(feedIds(ws.activityFeed)).toEqual([note.$jazz.id]);
    expect(await loadEntries(Tag, tagId)).toEqual([]);
    expect(await loadEntries(Collection, collectionId)).toEqual([]);
    expect(await loadEntries(Quest, questId)).toEqual([]);
  });

  it("deleting a note with an unreadable attachment still succeeds", async () => {
    const note = actions.newNote({});
    const attachmentId = await actions.uploadFile({ cb: () => {} })(new File(["x"], "a.txt", { type: "text/plain" }));
    await actions.addAttachmentToEntry({ entryId: note.$jazz.id, attachmentId });
    // an attachment of a group alice is not in
    const foreign = await unreadableId();
    (note.attachments.$jazz.raw as unknown as { append(id: string): void }).append(foreign);

    await expect(actions.deleteNote({ noteId: note.$jazz.id })).resolves.toBeUndefined();
    const stored = await loadNote(note.$jazz.id);
    expect(stored.deleted).toBe(true);
    expect(stored.attachments.length).toBe(0);
  });

  it("deleting a note that does not load fails", async () => {
    await expect(actions.deleteNote({ noteId: await unreadableId() })).rejects.toThrow("Note not found for deletion");
    expect(messages()).toContain("Note not found for deletion");
  });
});

describe.each([
  { family: "tag", schema: Tag, list: "tags", create: () => actions.createNewTag({ name: "Paris Trip" }), link: (a: WorkspaceActions) => a.addTagToEntry, unlink: (a: WorkspaceActions) => a.removeTagFromEntry, key: "tagId" },
  { family: "collection", schema: Collection, list: "collections", create: () => actions.createNewCollection({ name: "Box" }), link: (a: WorkspaceActions) => a.addCollectionToEntry, unlink: (a: WorkspaceActions) => a.removeCollectionFromEntry, key: "collectionId" },
  { family: "quest", schema: Quest, list: "quests", create: () => actions.newTodo({ text: "<p>Do</p>" }), link: (a: WorkspaceActions) => a.addQuestToEntry, unlink: (a: WorkspaceActions) => a.removeQuestFromEntry, key: "questId" },
] as const)("note and $family", ({ family, schema, list, create, link, unlink, key }) => {
  const call = (fn: (args: never) => Promise<void>, otherId: string, entryId: string) =>
    fn({ [key]: otherId, entryId } as never);

  it("linking twice leaves one item on each side; unlinking removes both", async () => {
    const note = actions.newNote({});
    const otherId = await create();
    await call(link(actions), otherId, note.$jazz.id);
    await call(link(actions), otherId, note.$jazz.id);
    expect(ids((await loadNote(note.$jazz.id))[list])).toEqual([otherId]);
    expect(await loadEntries(schema, otherId)).toEqual([note.$jazz.id]);

    await call(unlink(actions), otherId, note.$jazz.id);
    expect(ids((await loadNote(note.$jazz.id))[list])).toEqual([]);
    expect(await loadEntries(schema, otherId)).toEqual([]);
  });

  it("unlinking a pair that is not linked changes nothing", async () => {
    const note = actions.newNote({});
    const otherId = await create();
    const linkedNote = actions.newNote({});
    await call(link(actions), otherId, linkedNote.$jazz.id);
    await call(unlink(actions), otherId, note.$jazz.id);
    expect(await loadEntries(schema, otherId)).toEqual([linkedNote.$jazz.id]);
  });

  it("fails with the family's texts when a side does not load", async () => {
    const note = actions.newNote({});
    const otherId = await create();
    const missing = await unreadableId();
    await expect(call(link(actions), missing, note.$jazz.id)).rejects.toThrow(new Error(`Could not find ${family}`));
    await expect(call(link(actions), otherId, missing)).rejects.toThrow(new Error("Could not find entry"));
    await expect(call(unlink(actions), missing, note.$jazz.id)).rejects.toThrow(new Error(`Could not find ${family}`));
    await expect(call(unlink(actions), otherId, missing)).rejects.toThrow(new Error("Could not find entry"));
    expect(messages()).toEqual(
      expect.arrayContaining([
        `Could not find ${family} for adding to entry`,
        `Could not find entry for ${family} addition`,
        `Could not find ${family} for removal from entry`,
        `Could not find entry for ${family} removal`,
      ]),
    );
  });
});

describe("tags", () => {
  it("gets a default colour unless given one, and a typed identifier from its name", async () => {
    const ws = await loadWorkspace();
    const plain = await Tag.load(actions.createNewTag({ name: "Paris Trip" }), { loadAs: alice, resolve: { content: true } });
    const coloured = await Tag.load(actions.createNewTag({ name: "", color: "#123456" }), { loadAs: alice });
    if (!plain.$isLoaded || !coloured.$isLoaded) throw new Error("not loaded");
    expect(DEFAULT_COLORS).toContain(plain.color);
    expect(plain.tagId).toBe("tag:paris_trip");
    expect(plain.content.toString()).toBe("");
    expect(coloured).toMatchObject({ color: "#123456", tagId: "tag:_" });
    expect(ws.tags.$jazz.raw.get("tag:paris_trip")).toBe(plain.$jazz.id);
  });

  it("creating a tag whose identifier names a live tag returns that tag", async () => {
    const note = actions.newNote({});
    const first = actions.createNewTag({ name: "Work" });
    await actions.addTagToEntry({ tagId: first, entryId: note.$jazz.id });
    expect(actions.createNewTag({ name: "work" })).toBe(first);
    const ws = await loadWorkspace();
    expect(ws.tags.$jazz.raw.get("tag:work")).toBe(first);
  });

  // Each name is created in turn; "-name" deletes the tag last made for it. The expected list numbers the
  // distinct tags the creations gave, in order.
  it.each<[string, string[], number[]]>([
    ["names with one identifier", ["2024", "2025", "C++", "C#", "日本", "中国", "Ünïcode", "unicode!"], [0, 1, 2, 3, 4, 5, 6, 7]],
    ["the same name, any case", ["Work", "work", "WORK"], [0, 0, 0]],
    ["a name whose key another name holds, again", ["2024", "2025", "2025", "2024"], [0, 1, 1, 0]],
    ["after the first key's tag is deleted", ["2024", "2025", "-2024", "2025", "2024"], [0, 1, 1, 2]],
  ])("one tag per name: %s", async (_case, steps, expected) => {
    const made = new Map<string, string>();
    const got: string[] = [];
    for (const step of steps) {
      if (step.startsWith("-")) {
        await actions.deleteTag({ tagId: made.get(step.slice(1))! });
        continue;
      }
      const id = actions.createNewTag({ name: step });
      made.set(step, id);
      got.push(id);
    }
    const distinct = [...new Set(got)];
    expect(got.map((id) => distinct.indexOf(id))).toEqual(expected);
    const ws = await loadWorkspace();
    for (const id of distinct) {
      const tag = await Tag.load(id, { loadAs: alice });
      if (!tag.$isLoaded) throw new Error("not loaded");
      // each live tag is filed under its own key, which its typed identifier names
      if (!tag.deleted) expect(ws.tags.$jazz.raw.get(tag.tagId)).toBe(id);
    }
  });

  it("a deleted tag leaves the workspace and its notes; its name can be used again", async () => {
    const note = actions.newNote({});
    const tagId = actions.createNewTag({ name: "Old" });
    await actions.addTagToEntry({ tagId, entryId: note.$jazz.id });
    await actions.deleteTag({ tagId });

    const tag = await Tag.load(tagId, { loadAs: alice, resolve: { content: true, keywords: true, entries: true } });
    expect(tag.$isLoaded && tag.toJSON()).toMatchObject({ deleted: true, name: "", content: "<p></p>", keywords: [], entries: [] });
    expect((await loadWorkspace()).tags.$jazz.raw.get("tag:old")).toBeUndefined();
    expect(ids((await loadNote(note.$jazz.id)).tags)).toEqual([]);
    expect(actions.createNewTag({ name: "Old" })).not.toBe(tagId);
  });
});

describe("collections", () => {
  it("a child is linked on both sides; a parent that does not load creates nothing", async () => {
    const parentId = await actions.createNewCollection({ name: "Parent" });
    const childId = await actions.createNewCollection({ name: "Child", parentCollectionId: parentId });
    const parent = await Collection.load(parentId, { loadAs: alice, resolve: { childCollections: true } });
    const child = await Collection.load(childId, { loadAs: alice });
    expect(parent.$isLoaded && ids(parent.childCollections)).toEqual([childId]);
    expect(child.$isLoaded && child.$jazz.refs.parentCollection?.id).toBe(parentId);

    await expect(actions.createNewCollection({ name: "X", parentCollectionId: await unreadableId() })).rejects.toThrow(
      new Error("Parent collection not found"),
    );
    expect(ids((await loadWorkspace()).collections)).toEqual([parentId, childId]);
  });

  it("deleting one makes its children top-level and takes it off its parent and notes", async () => {
    const top = await actions.createNewCollection({ name: "Top" });
    const middle = await actions.createNewCollection({ name: "Middle", parentCollectionId: top });
    const leaf = await actions.createNewCollection({ name: "Leaf", parentCollectionId: middle });
    const note = actions.newNote({});
    await actions.addCollectionToEntry({ collectionId: middle, entryId: note.$jazz.id });

    await actions.deleteCollection({ collectionId: middle });

    const [topNow, leafNow, middleNow] = await Promise.all([
      Collection.load(top, { loadAs: alice, resolve: { childCollections: true } }),
      Collection.load(leaf, { loadAs: alice }),
      Collection.load(middle, { loadAs: alice, resolve: { content: true, entries: true, childCollections: true } }),
    ]);
    if (!topNow.$isLoaded || !leafNow.$isLoaded || !middleNow.$isLoaded) throw new Error("not loaded");
    expect(ids(topNow.childCollections)).toEqual([]);
    expect(leafNow.$jazz.has("parentCollection")).toBe(false);
    expect(middleNow.toJSON()).toMatchObject({ deleted: true, name: "", content: "<p></p>", entries: [], childCollections: [] });
    expect(ids((await loadWorkspace()).collections)).toEqual([top, leaf]);
    expect(ids((await loadNote(note.$jazz.id)).collections)).toEqual([]);
  });
});

describe("todo items", () => {
  it("an empty body is named <Note>; the acting user is the default participant", async () => {
    const id = await actions.newTodo({ text: "" });
    const quest = await Quest.load(id, { loadAs: alice, resolve: { participantClerkUserIds: true } });
    expect(quest.$isLoaded && quest.toJSON()).toMatchObject({
      version: 2,
      name: "<Note>",
      tagId: `quest:${parseIdentifier("<Note>")}`,
      completed: false,
      participantClerkUserIds: ["user_alice"],
    });
  });

  it("a parent that does not load still creates the item", async () => {
    const id = await actions.newTodo({ text: "<p>Orphan</p>", parentQuestId: await unreadableId() });
    expect(ids((await loadWorkspace()).quests)).toEqual([id]);
    expect(messages()).toContain("Quest or child quest not found");
  });

  it("sub-items are linked on both sides, once", async () => {
    const parent = await actions.newTodo({ text: "<p>Parent</p>" });
    const child = await actions.newTodo({ text: "<p>Child</p>", parentQuestId: parent });
    await actions.addChildQuest({ questId: parent, childQuestId: child });
    const [p, c] = await Promise.all([
      Quest.load(parent, { loadAs: alice, resolve: { childQuests: true } }),
      Quest.load(child, { loadAs: alice, resolve: { parentQuests: true } }),
    ]);
    expect(p.$isLoaded && ids(p.childQuests)).toEqual([child]);
    expect(c.$isLoaded && ids(c.parentQuests)).toEqual([parent]);
  });

  it("refuses to make an item its own ancestor", async () => {
    const top = await actions.newTodo({ text: "<p>Top</p>" });
    const middle = await actions.newTodo({ text: "<p>Middle</p>", parentQuestId: top });
    const leaf = await actions.newTodo({ text: "<p>Leaf</p>", parentQuestId: middle });
    for (const [questId, childQuestId] of [
      [top, top],
      [leaf, top],
      [middle, top],
    ]) {
      await expect(actions.addChildQuest({ questId: questId!, childQuestId: childQuestId! })).rejects.toThrow(
        /cannot be a sub-item of itself/,
      );
    }
    const topNow = await Quest.load(top, { loadAs: alice, resolve: { parentQuests: true, childQuests: true } });
    expect(topNow.$isLoaded && [ids(topNow.parentQuests), ids(topNow.childQuests)]).toEqual([[], [middle]]);
  });

  it("a deleted item is emptied and unlinked from parents, children and notes", async () => {
    const parent = await actions.newTodo({ text: "<p>Parent</p>" });
    const middle = await actions.newTodo({ text: "<p>Middle</p>", parentQuestId: parent });
    const child = await actions.newTodo({ text: "<p>Child</p>", parentQuestId: middle });
    const note = actions.newNote({});
    await actions.addQuestToEntry({ questId: middle, entryId: note.$jazz.id });

    await actions.deleteQuest({ questId: middle });

    const [p, c, m] = await Promise.all([
      Quest.load(parent, { loadAs: alice, resolve: { childQuests: true } }),
      Quest.load(child, { loadAs: alice, resolve: { parentQuests: true } }),
      Quest.load(middle, { loadAs: alice, resolve: { content: true, participantClerkUserIds: true, attachments: true } }),
    ]);
    expect(p.$isLoaded && ids(p.childQuests)).toEqual([]);
    expect(c.$isLoaded && ids(c.parentQuests)).toEqual([]);
    expect(m.$isLoaded && m.toJSON()).toMatchObject({ deleted: true, name: "", content: "<p></p>", participantClerkUserIds: [], attachments: [] });
    expect(ids((await loadWorkspace()).quests)).toEqual([parent, child]);
    expect(ids((await loadNote(note.$jazz.id)).quests)).toEqual([]);
  });
});

describe("repairing relations", () => {
  type Listy = { $jazz: { push(v: unknown): void; raw: { asArray(): unknown[] } } };
  const load = async <T,>(promise: Promise<T>) => {
    const value = (await promise) as T & { $isLoaded: boolean };
    if (!value.$isLoaded) throw new Error("not loaded");
    return value as unknown as Record<string, Listy> & { $jazz: { id: string; set(k: string, v: unknown): void } };
  };
  const held = (list: Listy) => list.$jazz.raw.asArray();
  const note = (id: string) => load(Entry.load(id, { loadAs: alice, resolve: { tags: true, collections: true, quests: true } }));
  const other = (schema: typeof Tag, id: string) => load(schema.load(id, { loadAs: alice, resolve: { entries: true } }));
  const quest = (id: string) => load(Quest.load(id, { loadAs: alice, resolve: { childQuests: true, parentQuests: true } }));
  const families = [
    { list: "tags", schema: Tag as typeof Tag, make: async () => actions.createNewTag({ name: "t" }) },
    { list: "collections", schema: Collection as unknown as typeof Tag, make: () => actions.createNewCollection({ name: "c" }) },
    { list: "quests", schema: Quest as unknown as typeof Tag, make: () => actions.newTodo({ text: "<p>q</p>" }) },
  ] as const;

  // Each row writes halves as a member's client or a half-synced replica can leave them, repairs, and
  // gives [what the note's list holds, what the other side holds] afterwards.
  it.each(
    families.flatMap(({ list, schema, make }) => [
      [`${list}: only the note holds it`, list, schema, make, "note", [true, true]],
      [`${list}: only the other side holds the note`, list, schema, make, "other", [false, false]],
      [`${list}: linked to a deleted record`, list, schema, make, "deleted", [false, false]],
      [`${list}: a deleted note linked`, list, schema, make, "deleted note", [false, false]],
      [`${list}: linked twice`, list, schema, make, "twice", [true, true]],
    ] as const),
  )("%s", async (_case, list, schema, make, state, [noteHolds, otherHolds]) => {
    const entry = actions.newNote({});
    const otherId = await make();
    const [n, o] = await Promise.all([note(entry.$jazz.id), other(schema, otherId)]);
    if (state === "note" || state === "twice" || state === "deleted" || state === "deleted note") n[list]!.$jazz.push(o);
    if (state === "other" || state === "twice" || state === "deleted" || state === "deleted note") o.entries!.$jazz.push(n);
    if (state === "twice") {
      n[list]!.$jazz.push(o);
      o.entries!.$jazz.push(n);
    }
    if (state === "deleted") o.$jazz.set("deleted", true);
    if (state === "deleted note") n.$jazz.set("deleted", true);

    await actions.repairRelations();

    const [after, otherAfter] = await Promise.all([note(entry.$jazz.id), other(schema, otherId)]);
    expect([held(after[list]!), held(otherAfter.entries!)]).toEqual([noteHolds ? [otherId] : [], otherHolds ? [entry.$jazz.id] : []]);
  });

  it.each([
    ["only the parent lists the sub item: completed", "parent", [true, true]],
    ["only the sub item lists the parent: gone", "child", [false, false]],
    ["a deleted parent", "deleted", [false, false]],
  ] as const)("sub items, %s", async (_case, state, [parentHolds, childHolds]) => {
    const parentId = await actions.newTodo({ text: "<p>P</p>" });
    const childId = await actions.newTodo({ text: "<p>C</p>" });
    const [p, c] = await Promise.all([quest(parentId), quest(childId)]);
    if (state !== "child") p.childQuests!.$jazz.push(c);
    if (state !== "parent") c.parentQuests!.$jazz.push(p);
    if (state === "deleted") p.$jazz.set("deleted", true);

    await actions.repairRelations();

    const [pa, ca] = await Promise.all([quest(parentId), quest(childId)]);
    expect([held(pa.childQuests!), held(ca.parentQuests!)]).toEqual([parentHolds ? [childId] : [], childHolds ? [parentId] : []]);
  });

  it("a collection made under one deleted meanwhile becomes top-level", async () => {
    const parentId = await actions.createNewCollection({ name: "Parent" });
    const childId = await actions.createNewCollection({ name: "Child", parentCollectionId: parentId });
    (await load(Collection.load(parentId, { loadAs: alice }))).$jazz.set("deleted", true);
    await actions.repairRelations();
    const [parent, child] = await Promise.all([
      Collection.load(parentId, { loadAs: alice, resolve: { childCollections: true } }),
      Collection.load(childId, { loadAs: alice }),
    ]);
    expect(parent.$isLoaded && ids(parent.childCollections)).toEqual([]);
    expect(child.$isLoaded && child.$jazz.has("parentCollection")).toBe(false);
  });

  it("a tag a member renamed keeps its notes and is not merged into a tag made later with its new name", async () => {
    const entry = actions.newNote({});
    const renamed = actions.createNewTag({ name: "draft" });
    await actions.addTagToEntry({ tagId: renamed, entryId: entry.$jazz.id });
    (await load(Tag.load(renamed, { loadAs: alice }))).$jazz.set("name", "final");
    const made = actions.createNewTag({ name: "final" });
    await actions.repairRelations();
    const ws = await QuendelWorkspace.load(workspaceId, { loadAs: alice, resolve: { tags: { $each: true } } });
    if (!ws.$isLoaded) throw new Error("not loaded");
    expect(Object.values(ws.tags).filter((t) => !t.deleted).map((t) => t.$jazz.id).sort()).toEqual([made, renamed].sort());
    expect(held((await note(entry.$jazz.id)).tags!)).toEqual([renamed]);
  });
});

describe("attachments", () => {
  it.each([
    { type: "image/png", name: "a.png", kind: "image" },
    { type: "application/pdf", name: "a.pdf", kind: "file" },
  ])("a $type upload gives a $kind attachment in the workspace", async ({ type, name, kind }) => {
    const cb = vi.fn();
    const progress = vi.fn();
    const id = await actions.uploadFile({ cb })(new File([new Uint8Array(64)], name, { type }), progress);
    expect(cb).toHaveBeenCalledWith(expect.objectContaining({ kind, fileName: name, fileContentType: type }));
    expect(cb.mock.calls[0]![0].$jazz.id).toBe(id);
    if (kind === "file") expect(progress).toHaveBeenLastCalledWith(1);
    else expect(progress).not.toHaveBeenCalled();
    const ws = await loadWorkspace();
    expect(feedIds(ws.attachments)).toEqual([id]);
  });

  it("attaches once and detaches, leaving the workspace feed alone", async () => {
    const note = actions.newNote({});
    const attachmentId = await actions.uploadFile({ cb: () => {} })(new File(["x"], "a.txt", { type: "text/plain" }));
    await actions.addAttachmentToEntry({ entryId: note.$jazz.id, attachmentId });
    await actions.addAttachmentToEntry({ entryId: note.$jazz.id, attachmentId });
    expect(ids((await loadNote(note.$jazz.id)).attachments)).toEqual([attachmentId]);
    await actions.removeAttachmentFromEntry({ entryId: note.$jazz.id, attachmentId });
    expect(ids((await loadNote(note.$jazz.id)).attachments)).toEqual([]);
    expect(feedIds((await loadWorkspace()).attachments)).toEqual([attachmentId]);
  });

  it("fails with clear texts when the note or the attachment does not load", async () => {
    const note = actions.newNote({});
    const missing = await unreadableId();
    await expect(actions.addAttachmentToEntry({ entryId: missing, attachmentId: missing })).rejects.toThrow(
      new Error("Could not find entry to add attachment"),
    );
    await expect(actions.addAttachmentToEntry({ entryId: note.$jazz.id, attachmentId: missing })).rejects.toThrow(
      new Error("Could not find attachment to add"),
    );
    await expect(actions.removeAttachmentFromEntry({ entryId: missing, attachmentId: missing })).rejects.toThrow(
      new Error("Could not find entry to remove attachment"),
    );
  });
});
