import { Quest, QuendelWorkspace, QuendelWorkspaceMember } from "@quendelworth/jazz-schema";
import { peerWriter } from "@quendelworth/jazz-schema/testing";
import { Group } from "jazz-tools";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { describe, expect, it } from "vitest";
import { NOTES_HOST, QwObjectSchema, isQwObjectId, loadQwObject, parseQwObjectId, toQwObjectId } from "./notes";
import { actionsWorkspaceResolve, workspaceActions } from "./workspace-actions";

const base = `https://${NOTES_HOST}/ws`;

describe("canonical object URLs", () => {
  it.each([
    [`${base}/co_zWs1/notes/co_zN1`, { workspaceId: "co_zWs1", kind: "notes", objectId: "co_zN1" }],
    [`${base}/w/users/user_2abc`, { workspaceId: "w", kind: "users", objectId: "user_2abc" }],
    [`${base}/w/todoitems/q`, { workspaceId: "w", kind: "todoitems", objectId: "q" }],
    [`${base}/w/tags/t`, { workspaceId: "w", kind: "tags", objectId: "t" }],
    [`${base}/w/collections/c`, { workspaceId: "w", kind: "collections", objectId: "c" }],
  ])("%s is canonical", (url, parts) => {
    expect(parseQwObjectId(url)).toEqual(parts);
    expect(toQwObjectId(parts as never)).toBe(url);
  });

  it.each([
    ["a trailing slash", `${base}/w/notes/n/`],
    ["a query string", `${base}/w/notes/n?x=1`],
    ["a fragment", `${base}/w/notes/n#top`],
    ["upper-case HTTPS", `HTTPS://${NOTES_HOST}/ws/w/notes/n`],
    ["http", `http://${NOTES_HOST}/ws/w/notes/n`],
    ["another host", "https://example.org/ws/w/notes/n"],
    ["a look-alike host", `https://${NOTES_HOST.replace(".", "x")}/ws/w/notes/n`],
    ["a hyphen in an id", `${base}/w/notes/n-1`],
    ["the kind todos", `${base}/w/todos/n`],
    ["an empty object id", `${base}/w/notes/`],
    ["text around it", ` ${base}/w/notes/n`],
  ])("%s is not canonical", (_name, url) => {
    expect(parseQwObjectId(url)).toBeNull();
    expect(isQwObjectId(url)).toBe(false);
  });

  it("a QwObject keeps its fields and must carry a canonical id", () => {
    const object = { id: `${base}/w/notes/n`, title: "T", meta: { createdAt: "2026-01-01T00:00:00.000Z", tags: ["a"] }, extra: 1 };
    expect(QwObjectSchema.parse(object)).toEqual({ id: object.id, title: "T", meta: object.meta });
    const bad = QwObjectSchema.safeParse({ ...object, id: "https://example.org/x" });
    expect(bad.success).toBe(false);
    expect(bad.error?.issues[0]?.message).toBe("Invalid quendel url id");
  });
});

async function aliceWorkspace() {
  await setupJazzTestSync();
  const alice = await createJazzTestAccount({ isCurrentActiveAccount: true });
  const group = Group.create({ owner: alice });
  const member = QuendelWorkspaceMember.create(
    { version: 3, deleted: false, name: "Alice", clerkId: "user_alice", jazzAccountId: alice.$jazz.id, profile: "<p>me</p>", chats: [] },
    group,
  );
  const created = QuendelWorkspace.create(
    {
      version: 5, deleted: false, name: "W", clerkId: "user_alice", members: { user_alice: member }, invitatedEmails: [],
      activityFeed: [], notes: [], tags: {}, collections: [], quests: [], attachments: [],
    },
    group,
  );
  const workspace = await created.$jazz.ensureLoaded({
    resolve: actionsWorkspaceResolve,
  });
  const actions = workspaceActions({ clerkUserId: "user_alice", workspace, loadAs: alice });
  return { alice, group, member, workspace, actions };
}

describe("loadQwObject", () => {
  it("resolves notes, members and todo items of its own workspace only", async () => {
    const { alice, workspace, actions } = await aliceWorkspace();
    const note = actions.newNote({ text: "<h1>Plan</h1><p>Body</p>" });
    const tagId = actions.createNewTag({ name: "Work" });
    await actions.addTagToEntry({ tagId, entryId: note.$jazz.id });
    const questId = await actions.newTodo({ text: "<p>Ship it</p>" });

    const load = loadQwObject({ loadAs: alice, workspace });
    const url = (kind: string, id: string) => toQwObjectId({ workspaceId: workspace.$jazz.id, kind: kind as never, objectId: id });

    expect(await load({ url: url("notes", note.$jazz.id), expand: ["content", "relations"] })).toMatchObject({
      id: url("notes", note.$jazz.id),
      title: "Plan",
      meta: { createdBy: url("users", "user_alice") },
      content: "<h1>Plan</h1><p>Body</p>",
      relations: { tags: [{ id: url("tags", tagId), title: "Work" }], collections: [], todoItems: [] },
    });
    expect(await load({ url: url("users", "user_alice"), expand: ["content"] })).toMatchObject({ title: "Alice", content: "<p>me</p>" });
    expect(await load({ url: url("todoitems", questId) })).toMatchObject({
      title: "Ship it",
      meta: { participants: [url("users", "user_alice")], status: "open" },
    });
    expect(await load({ url: toQwObjectId({ workspaceId: "other", kind: "notes", objectId: note.$jazz.id }) })).toBeNull();
    expect(await load({ url: "https://example.org/x" })).toBeNull();
  });

  // what another member wrote past the schema: read as empty, so what the assistant gets still fits its schema
  it.each([
    ["a tag's name is a number", "tags", async ({ tagId }: Spoilt) => [tagId, "name", 42] as const, { title: "" }],
    ["a member's name is no text", "users", async ({ memberId }: Spoilt) => [memberId, "name", { toString: 0 }] as const, { title: "" }],
    ["a member is marked deleted with a text", "users", async ({ memberId }: Spoilt) => [memberId, "deleted", "no"] as const, { title: "Alice" }],
    ["a todo item's completion is a text", "todoitems", async ({ questId }: Spoilt) => [questId, "completed", "yes"] as const, { meta: { status: "open" } }],
  ])("%s", async (_, kind, spoil, expected) => {
    const { alice, group, workspace, actions, member } = await aliceWorkspace();
    const tagId = actions.createNewTag({ name: "Work" });
    const questId = await actions.newTodo({ text: "<p>Ship it</p>" });
    await alice.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    const peer = await peerWriter(group, alice);
    const [id, key, value] = await spoil({ tagId, questId, memberId: member.$jazz.id });
    await peer.set(id, key, value);
    const objectId = kind === "users" ? "user_alice" : id;
    const object = await loadQwObject({ loadAs: alice, workspace })({
      url: toQwObjectId({ workspaceId: workspace.$jazz.id, kind: kind as never, objectId }),
    });
    expect(object).toMatchObject(expected);
    expect(QwObjectSchema.safeParse(object).success).toBe(true);
  });

  it("a todo item's participants that are no text are left out", async () => {
    const { alice, group, workspace, actions } = await aliceWorkspace();
    const questId = await actions.newTodo({ text: "<p>Ship it</p>" });
    await alice.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    const quest = await Quest.load(questId, { resolve: { participantClerkUserIds: true } });
    if (!quest.$isLoaded) throw new Error("todo item does not load");
    const peer = await peerWriter(group, alice);
    await peer.append(quest.participantClerkUserIds.$jazz.id, { toString: 0 });
    const object = await loadQwObject({ loadAs: alice, workspace })({
      url: toQwObjectId({ workspaceId: workspace.$jazz.id, kind: "todoitems", objectId: questId }),
    });
    expect(object?.meta.participants).toEqual([toQwObjectId({ workspaceId: workspace.$jazz.id, kind: "users", objectId: "user_alice" })]);
  });
});

type Spoilt = { tagId: string; questId: string; memberId: string };
