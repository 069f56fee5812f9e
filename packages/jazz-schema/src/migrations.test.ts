import { co, Group, z, type Account } from "jazz-tools";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  Chat,
  ChatMessage,
  Entry,
  QuendelAccount,
  QuendelAccountRoot,
  QuendelWorkspace,
  QuendelWorkspaceMember,
  Quest,
  Tag,
} from "./index";

// Records as older clients stored them.
const EntryV2 = co.map({ version: z.number(), deleted: z.boolean(), text: co.richText(), tags: co.list(Tag) });
const MemberV1 = co.map({ version: z.number(), deleted: z.boolean(), name: z.string(), clerkId: z.string(), profile: co.richText() });
const WorkspaceV1 = co.map({
  version: z.number(),
  deleted: z.boolean(),
  name: z.string(),
  clerkId: z.string(),
  members: co.record(z.string(), QuendelWorkspaceMember),
  activityFeed: co.feed(EntryV2),
  tags: co.record(z.string(), Tag),
});
const WorkspaceV5 = co.map({ ...WorkspaceV1.shape, notes: co.list(EntryV2) });
const RootV2 = co.map({ version: z.number(), workspaces: co.list(QuendelWorkspace), workspacesV2: co.list(z.string()) });
const QuestV1 = co.map({
  version: z.number(),
  tagId: z.string(),
  deleted: z.boolean(),
  name: z.string(),
  content: co.richText(),
  keywords: co.list(z.string()),
  participantClerkUserIds: co.list(z.string()),
  completed: z.boolean(),
});
const TagV1 = co.map({ version: z.number(), tagId: z.string(), deleted: z.boolean(), name: z.string(), color: z.string() });
const ChatV1 = co.map({ version: z.number(), deleted: z.boolean(), title: z.string(), summary: co.richText(), messages: co.list(ChatMessage) });
const ToolPartV0 = co.map({
  type: z.literal("tool"),
  typeName: z.string(),
  toolCallId: z.string(),
  state: z.optional(z.string()),
  input: z.json(),
  output: z.json(),
  errorText: z.string(),
  providerExecuted: z.boolean(),
});
const SourceUrlPartV0 = co.map({ type: z.literal("source-url"), sourceId: z.string(), url: z.string(), title: z.string(), providerMetadata: z.json() });
const OldPart = co.discriminatedUnion("type", [ToolPartV0, SourceUrlPartV0]);
const MessageV1 = co.map({ version: z.number(), deleted: z.boolean(), messageId: z.string(), role: z.string(), parts: co.list(OldPart) });

type Ctx = { alice: Account; bob: Account; group: Group };
let ctx: Ctx;

beforeEach(async () => {
  await setupJazzTestSync();
  const alice = await createJazzTestAccount({ isCurrentActiveAccount: true });
  const bob = await createJazzTestAccount();
  const group = Group.create({ owner: alice });
  group.addMember(bob, "writer");
  ctx = { alice, bob, group };
});

const synced = async () => {
  await ctx.alice.$jazz.waitForAllCoValuesSync();
  await ctx.bob.$jazz.waitForAllCoValuesSync();
};

const transactions = (value: { $jazz: { raw: { core: { knownState(): { sessions: object } } } } }) =>
  JSON.stringify(value.$jazz.raw.core.knownState().sessions);

const rawField = (value: { $jazz: { raw: { get(key: string): unknown } } }, key: string) => value.$jazz.raw.get(key);

// Each case stores a record in an older shape (as alice) and loads it through the
// current schema as bob, a writer of the same group, in his own run.
const cases: {
  name: string;
  store: (c: Ctx) => string;
  load: (id: string, as: Account) => Promise<unknown>;
  expected: object;
  eventually?: (id: string, c: Ctx) => Promise<void>;
}[] = [
  {
    name: "entry 2 -> 5 gets empty relation lists and an empty creator",
    store: ({ group }) => EntryV2.create({ version: 2, deleted: false, text: "<p>a</p>", tags: [] }, group).$jazz.id,
    load: (id, as) => Entry.load(id, { loadAs: as, resolve: { text: true, collections: true, quests: true, attachments: true } }),
    expected: { version: 5, text: "<p>a</p>", collections: [], quests: [], attachments: [], creatorClerkUserId: "" },
  },
  {
    name: "quest 1 -> 2 gets an empty attachment list",
    store: ({ group }) =>
      QuestV1.create(
        { version: 1, tagId: "quest:x", deleted: false, name: "X", content: "", keywords: [], participantClerkUserIds: ["user_a"], completed: true },
        group,
      ).$jazz.id,
    load: (id, as) => Quest.load(id, { loadAs: as, resolve: { attachments: true, participantClerkUserIds: true } }),
    expected: { version: 2, name: "X", completed: true, participantClerkUserIds: ["user_a"], attachments: [] },
  },
  {
    name: "tag 1 -> 2 only changes its version",
    store: ({ group }) => TagV1.create({ version: 1, tagId: "tag:x", deleted: false, name: "X", color: "#38A169" }, group).$jazz.id,
    load: (id, as) => Tag.load(id, { loadAs: as }),
    expected: { version: 2, tagId: "tag:x", name: "X", color: "#38A169" },
  },
  {
    name: "member 1 -> 3 gets chats and an empty account id",
    store: ({ group }) => MemberV1.create({ version: 1, deleted: false, name: "Ann", clerkId: "user_a", profile: "" }, group).$jazz.id,
    load: (id, as) => QuendelWorkspaceMember.load(id, { loadAs: as, resolve: { chats: true } }),
    expected: { version: 3, name: "Ann", chats: [], jazzAccountId: "" },
  },
  {
    name: "root 2 -> 3 loses workspacesV2",
    store: ({ group }) => RootV2.create({ version: 2, workspaces: [], workspacesV2: ["x"] }, group).$jazz.id,
    load: (id, as) => QuendelAccountRoot.load(id, { loadAs: as }),
    expected: { version: 3 },
    eventually: async (id, { bob }) => {
      const root = await QuendelAccountRoot.load(id, { loadAs: bob });
      expect(root.$isLoaded && rawField(root, "workspacesV2")).toBeUndefined();
    },
  },
  {
    name: "root 1 -> 3 is otherwise unchanged",
    store: ({ group }) => RootV2.create({ version: 1, workspaces: [], workspacesV2: ["x"] }, group).$jazz.id,
    load: (id, as) => QuendelAccountRoot.load(id, { loadAs: as }),
    expected: { version: 3 },
    eventually: async (id, { bob }) => {
      const root = await QuendelAccountRoot.load(id, { loadAs: bob });
      expect(root.$isLoaded && rawField(root, "workspacesV2")).toBeDefined();
    },
  },
  {
    name: "chat 1 -> 4 is human, has web search off, not cancelled and no error",
    store: ({ group }) => ChatV1.create({ version: 1, deleted: false, title: "T", summary: "", messages: [] }, group).$jazz.id,
    load: (id, as) => Chat.load(id, { loadAs: as, resolve: { config: true } }),
    expected: {
      version: 4,
      state: "human",
      config: { version: 2, useMemory: true, useNoteSearch: true, useWebSearch: false, contextNoteIds: [] },
      cancelled: false,
      errorText: "",
    },
  },
  {
    name: "a tool part without state becomes an output error",
    store: ({ group }) =>
      MessageV1.create(
        {
          version: 1,
          deleted: false,
          messageId: "m",
          role: "assistant",
          parts: [{ type: "tool", typeName: "web_search", toolCallId: "c1", input: null, output: null, errorText: "", providerExecuted: false }],
        },
        group,
      ).$jazz.id,
    load: (id, as) => ChatMessage.load(id, { loadAs: as, resolve: { parts: { $each: { text: true } } } }),
    expected: {
      parts: [{ type: "tool", state: "output-error", errorText: "Tool call data not available", input: null, output: null, text: "" }],
    },
  },
  {
    name: "a tool part's input moves into inputV2",
    store: ({ group }) =>
      MessageV1.create(
        {
          version: 1,
          deleted: false,
          messageId: "m",
          role: "assistant",
          parts: [{ type: "tool", typeName: "read_note", toolCallId: "c1", state: "output-available", input: { q: "x" }, output: null, errorText: "", providerExecuted: false }],
        },
        group,
      ).$jazz.id,
    load: (id, as) => ChatMessage.load(id, { loadAs: as, resolve: { parts: { $each: true } } }),
    expected: {},
    eventually: async (id, { bob }) => {
      const message = await ChatMessage.load(id, {
        loadAs: bob,
        resolve: { parts: { $each: { text: true } } },
      });
      if (!message.$isLoaded) throw new Error("not loaded");
      const part = message.parts[0]!;
      if (part.type !== "tool") throw new Error("not a tool part");
      const loaded = await part.$jazz.ensureLoaded({ resolve: { inputV2: true, outputV2: true } });
      expect(loaded.inputV2?.toString()).toBe('{"q":"x"}');
      expect(loaded.outputV2?.toString()).toBe("");
      expect(loaded.input).toBeNull();
    },
  },
  {
    name: "a source-url part without text gets an empty text",
    store: ({ group }) =>
      MessageV1.create(
        {
          version: 1,
          deleted: false,
          messageId: "m",
          role: "assistant",
          parts: [{ type: "source-url", sourceId: "s", url: "https://example.org", title: "Ex", providerMetadata: { a: 1 } }],
        },
        group,
      ).$jazz.id,
    load: (id, as) => ChatMessage.load(id, { loadAs: as, resolve: { parts: { $each: { text: true } } } }),
    expected: { parts: [{ type: "source-url", text: "", sourceId: "s", url: "https://example.org", title: "Ex", providerMetadata: { a: 1 } }] },
  },
];

describe("loading an old record through the current schema", () => {
  it.each(cases)("$name", async ({ store, load, expected, eventually }) => {
    const id = store(ctx);
    await synced();
    const loaded = (await load(id, ctx.bob)) as { $isLoaded: boolean; toJSON(): object };
    expect(loaded.$isLoaded).toBe(true);
    expect(loaded.toJSON()).toMatchObject(expected);
    if (eventually) {
      await synced();
      await vi.waitFor(() => eventually(id, ctx), { timeout: 10_000 });
    }
  });

  it("leaves an old record as stored for a reader", async () => {
    const reader = await createJazzTestAccount();
    ctx.group.addMember(reader, "reader");
    const id = EntryV2.create({ version: 2, deleted: false, text: "", tags: [] }, ctx.group).$jazz.id;
    await synced();
    const entry = await Entry.load(id, { loadAs: reader });
    expect(entry.$isLoaded && rawField(entry, "version")).toBe(2);
  });

  it("writes nothing to records that are current", async () => {
    const entry = Entry.create(
      { version: 5, deleted: false, text: "", tags: [], collections: [], quests: [], attachments: [], creatorClerkUserId: "user_a" },
      ctx.group,
    );
    const workspace = QuendelWorkspace.create(
      {
        version: 5,
        deleted: false,
        name: "W",
        clerkId: "user_a",
        members: {},
        invitatedEmails: [],
        activityFeed: [],
        notes: [entry],
        tags: {},
        collections: [],
        quests: [],
        attachments: [],
      },
      ctx.group,
    );
    // the feed made with the record may still be arriving in the local node on a busy machine: wait for it
    const { activityFeed } = await workspace.$jazz.ensureLoaded({ resolve: { activityFeed: true } });
    activityFeed.$jazz.push(entry);
    await synced();
    const before = [transactions(entry), transactions(workspace), transactions(workspace.notes)];

    const loaded = await QuendelWorkspace.load(workspace.$jazz.id, {
      loadAs: ctx.bob,
      resolve: { notes: { $each: true }, activityFeed: { $each: true } },
    });
    expect(loaded.$isLoaded).toBe(true);
    await new Promise((r) => setTimeout(r, 300));
    await synced();
    expect([transactions(entry), transactions(workspace), transactions(workspace.notes)]).toEqual(before);
  });
});

describe("account", () => {
  it("gets a root at version 3 with no workspaces when it has none", async () => {
    const account = await createJazzTestAccount({ AccountSchema: QuendelAccount });
    const { root } = await account.$jazz.ensureLoaded({ resolve: { root: { workspaces: true } } });
    expect(root.toJSON()).toMatchObject({ version: 3, workspaces: [] });

    const rootId = root.$jazz.id;
    (account as unknown as { migrate(): void }).migrate();
    expect(account.$jazz.refs.root?.id).toBe(rootId);
  });
});

describe("workspace 1 -> 5", () => {
  const storeWorkspaceV1 = async () => {
    const { alice, bob, group } = ctx;
    const member = QuendelWorkspaceMember.create(
      { version: 3, deleted: false, name: "Alice", clerkId: "user_alice", jazzAccountId: alice.$jazz.id, profile: "", chats: [] },
      group,
    );
    const workspace = WorkspaceV1.create(
      { version: 1, deleted: false, name: "W", clerkId: "user_alice", members: { user_alice: member }, activityFeed: [], tags: {} },
      group,
    );
    const first = EntryV2.create({ version: 2, deleted: false, text: "<p>1</p>", tags: [] }, group);
    const second = EntryV2.create({ version: 2, deleted: true, text: "<p></p>", tags: [] }, group);
    // the feed made with the record may still be arriving in the local node on a busy machine: wait for it
    const { activityFeed } = await workspace.$jazz.ensureLoaded({ resolve: { activityFeed: true } });
    activityFeed.$jazz.push(first, second);
    return { workspace, first, second, bob };
  };

  it("upgrades in one load and copies the feed's notes with their creators", async () => {
    const { workspace, first, second, bob } = await storeWorkspaceV1();
    await synced();
    // bob (no member) writes a note into his own sub-feed of the old workspace
    const asBob = await WorkspaceV1.load(workspace.$jazz.id, { loadAs: bob, resolve: { activityFeed: true } });
    if (!asBob.$isLoaded) throw new Error("not loaded");
    const third = EntryV2.create({ version: 2, deleted: false, text: "<p>3</p>", tags: [] }, ctx.group);
    asBob.activityFeed.$jazz.push(third);
    await synced();

    const loaded = await QuendelWorkspace.load(workspace.$jazz.id, {
      loadAs: ctx.alice,
      resolve: { invitatedEmails: true, collections: true, quests: true, attachments: true, notes: true },
    });
    if (!loaded.$isLoaded) throw new Error("not loaded");
    expect(loaded.toJSON()).toMatchObject({ version: 5, invitatedEmails: [], collections: [], quests: [] });
    expect(Object.keys(loaded.attachments.perAccount)).toEqual([]);

    await vi.waitFor(async () => {
      const ws = await QuendelWorkspace.load(workspace.$jazz.id, { loadAs: ctx.alice, resolve: { notes: { $each: true } } });
      if (!ws.$isLoaded) throw new Error("not loaded");
      const byId = Object.fromEntries(ws.notes.map((n) => [n.$jazz.id, n.creatorClerkUserId]));
      expect(byId).toEqual({
        [first.$jazz.id]: "user_alice",
        [second.$jazz.id]: "user_alice",
        [third.$jazz.id]: "unknown",
      });
      const ids = ws.notes.map((n) => n.$jazz.id);
      expect(ids.indexOf(first.$jazz.id)).toBeLessThan(ids.indexOf(second.$jazz.id));
    }, { timeout: 10_000 });
  });

  it("a later run adds the old notes a cut-short copy left out, once", async () => {
    const { group, bob } = ctx;
    const entry = (text: string, deleted = false) => EntryV2.create({ version: 5, deleted, text, tags: [] }, group);
    const [copied, missed, deletedNote] = [entry("<p>a</p>"), entry("<p>b</p>"), entry("<p></p>", true)];
    // a note made since, whose `notes` insert has not arrived yet
    const inFlight = Entry.create(
      { version: 5, deleted: false, text: "", tags: [], collections: [], quests: [], attachments: [], creatorClerkUserId: "user_b" },
      group,
    );
    // what a copy leaves when the window closes part-way: version 5, `notes` short
    const workspace = WorkspaceV5.create(
      { version: 5, deleted: false, name: "W", clerkId: "user_alice", members: {}, activityFeed: [], tags: {}, notes: [copied] },
      group,
    );
    // the feed made with the record may still be arriving in the local node on a busy machine: wait for it
    const { activityFeed } = await workspace.$jazz.ensureLoaded({ resolve: { activityFeed: true } });
    activityFeed.$jazz.push(copied, missed, deletedNote, inFlight as never);
    await synced();

    await QuendelWorkspace.load(workspace.$jazz.id, { loadAs: bob });
    const notesOf = async (as: Account) => {
      const ws = await QuendelWorkspace.load(workspace.$jazz.id, { loadAs: as, resolve: { notes: { $each: true } } });
      if (!ws.$isLoaded) throw new Error("not loaded");
      return ws.notes.map((n) => [n.$jazz.id, n.creatorClerkUserId]);
    };
    await vi.waitFor(async () => {
      expect(await notesOf(bob)).toEqual([
        [missed.$jazz.id, "unknown"],
        [copied.$jazz.id, undefined],
      ]);
    }, { timeout: 10_000 });

    // another run finds nothing missing and adds nothing
    const carol = await createJazzTestAccount();
    group.addMember(carol, "writer");
    await synced();
    await QuendelWorkspace.load(workspace.$jazz.id, { loadAs: carol });
    await new Promise((r) => setTimeout(r, 300));
    await carol.$jazz.waitForAllCoValuesSync();
    expect((await notesOf(carol)).length).toBe(2);
  });

  it("two members resuming at once add every note exactly once, and a finished copy is not looked at again", async () => {
    const { group } = ctx;
    const entry = (text: string) => EntryV2.create({ version: 5, deleted: false, text, tags: [] }, group);
    const notes = [entry("<p>a</p>"), entry("<p>b</p>"), entry("<p>c</p>"), entry("<p>d</p>")];
    const workspace = WorkspaceV5.create(
      { version: 5, deleted: false, name: "W", clerkId: "user_alice", members: {}, activityFeed: [], tags: {}, notes: [notes[0]!] },
      group,
    );
    // the feed made with the record may still be arriving in the local node on a busy machine: wait for it
    const { activityFeed } = await workspace.$jazz.ensureLoaded({ resolve: { activityFeed: true } });
    activityFeed.$jazz.push(...notes);
    const [carol, dave] = [await createJazzTestAccount(), await createJazzTestAccount()];
    group.addMember(carol, "writer");
    group.addMember(dave, "writer");
    await synced();

    await Promise.all([ctx.bob, carol].map((as) => QuendelWorkspace.load(workspace.$jazz.id, { loadAs: as })));
    const view = async (as: Account) => {
      const ws = await QuendelWorkspace.load(workspace.$jazz.id, { loadAs: as, resolve: { notes: true } });
      if (!ws.$isLoaded) throw new Error("not loaded");
      return { ids: [...ws.notes.$jazz.raw.asArray()].sort(), copied: ws.notesCopied };
    };
    const expected = { ids: notes.map((n) => n.$jazz.id).sort(), copied: true };
    await vi.waitFor(async () => {
      await Promise.all([ctx.bob, carol].map((as) => as.$jazz.waitForAllCoValuesSync()));
      expect([await view(ctx.bob), await view(carol)]).toEqual([expected, expected]);
    }, { timeout: 15_000, interval: 200 });

    const loads = vi.spyOn(QuendelWorkspace, "load");
    // the migration runs within the load, and a resume would start with a load of its own
    await QuendelWorkspace.load(workspace.$jazz.id, { loadAs: dave });
    expect(loads).toHaveBeenCalledTimes(1);
    loads.mockRestore();
  });
});
