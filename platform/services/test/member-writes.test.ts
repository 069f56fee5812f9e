import { AttachmentList, CollectionList, Entry, QuendelWorkspace, QuestList, Tag, TagList } from "@quendelworth/jazz-schema";
import {
  actionsWorkspaceResolve,
  idsIn,
  inWorkspace,
  noteQwObjectResolve,
  noteToQwObject,
  parseUserPublicMetadata,
  workspaceActions,
  type ActionsWorkspace,
  type WorkspaceActions,
} from "@quendelworth/shared-model";
import { htmlToMd, previewForMd, titleForMd } from "@quendelworth/utils";
import { co, Group, type Account } from "jazz-tools";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createAuthAdminClient } from "../src/backend/auth-admin.ts";
import { eventually, startAgentCloud, type AgentCloud, type ChatPerson, type Chatter } from "./agent-fixture.ts";

// Bob, a member of Alice's workspace, writes to the sync service with his own keys as any client
// can. Each row makes a write that an honest member makes too, and the same write bent to hide,
// freeze or poison what Alice and others have: the first goes through, the second leaves Alice's
// view as it was.

let env: AgentCloud;
let alice: Chatter; // owns the workspace
let dave: Chatter; // owns another workspace and invites honestly
let bob: ChatPerson; // a member of Alice's workspace
let aliceWs: ActionsWorkspace;
let aliceActions: WorkspaceActions;
let bobWs: ActionsWorkspace;
let bobActions: WorkspaceActions;

const workspaceOf = async (account: Account, id: string) => {
  const ws = await QuendelWorkspace.load(id, { loadAs: account, resolve: actionsWorkspaceResolve });
  if (!ws.$isLoaded) throw new Error("workspace not loaded");
  return ws as unknown as ActionsWorkspace;
};
// a megabyte of text takes the sync service a while
const synced = (person: { account: Account }) => person.account.$jazz.waitForAllCoValuesSync({ timeout: 60_000 });

beforeAll(async () => {
  env = await startAgentCloud("qw-member-writes-");
  [alice, dave] = await Promise.all([env.chatter("alice@example.com"), env.chatter("dave@example.com")]);
  bob = await env.signUp("bob@example.com");
  await alice.trpc.inviteToWorkspace.mutate({ emailAddress: bob.email, workspaceClerkId: alice.userId, workspaceId: alice.workspaceId });
  await bob.trpc.acceptInvite.mutate({ workspaceId: alice.workspaceId });
  aliceWs = await workspaceOf(alice.account, alice.workspaceId);
  aliceActions = workspaceActions({ clerkUserId: alice.userId, workspace: aliceWs, loadAs: alice.account });
  bobWs = await eventually(() => workspaceOf(bob.account, alice.workspaceId));
  bobActions = workspaceActions({ clerkUserId: bob.userId, workspace: bobWs, loadAs: bob.account });
}, 180_000);
afterAll(async () => env?.stop());

// a megabyte of rich text takes the reader's node most of a minute to take in
const ARRIVAL_MS = 150_000;

/**
 * Bob's note filed first in the workspace's notes, under the group `owner` (the workspace's own by
 * default), written as `html` or in the steps `edits` (the last one being `html`).
 */
async function bobsNote(html: string, owner?: Group, edits: string[] = []) {
  const note = owner
    ? Entry.create(
        {
          version: 5,
          deleted: false,
          text: co.richText().create(html, owner),
          tags: TagList.create([], owner),
          collections: CollectionList.create([], owner),
          quests: QuestList.create([], owner),
          attachments: AttachmentList.create([], owner),
          creatorClerkUserId: bob.userId,
        },
        owner,
      )
    : bobActions.newNote({ text: edits[0] ?? html });
  if (owner) bobWs.notes.$jazz.unshift(note);
  for (const edit of edits.slice(1)) {
    await synced(bob);
    note.text.$jazz.applyDiff(edit);
  }
  await synced(bob);
  // Alice has it in her list
  await eventually(async () => expect(idsIn(aliceWs.notes)).toContain(note.$jazz.id), ARRIVAL_MS);
  const seen = await eventually(async () => {
    const loaded = await Entry.load(note.$jazz.id, { loadAs: alice.account, resolve: noteQwObjectResolve });
    if (!loaded.$isLoaded || loaded.text.toString() !== html) throw new Error("not arrived yet");
    return loaded;
  }, ARRIVAL_MS);
  return seen;
}

/** A group Bob administers, which every member of the workspace writes: Bob keeps it after he leaves. */
const bobsOwnGroup = () => {
  const group = Group.create({ owner: bob.account });
  group.addMember(bobWs.$jazz.owner, "writer");
  return group;
};

describe("a note Bob files in the workspace's list", () => {
  it.each([
    ["under the workspace's group", false, true],
    ["under a group Bob administers, with the workspace's members as writers", true, false],
  ])("%s: shown, linked and deleted by Alice only when it is the workspace's", async (_name, foreign, belongs) => {
    const note = await bobsNote(`<p>Bob's plan ${foreign ? "planted" : "honest"}</p>`, foreign ? bobsOwnGroup() : undefined);
    expect(inWorkspace(aliceWs, note)).toBe(belongs);

    const refused = belongs ? undefined : "The note does not belong to this workspace.";
    const settle = (action: Promise<unknown>) => (refused ? expect(action).rejects.toThrow(refused) : action);

    const tagId = aliceActions.createNewTag({ name: foreign ? "planted-tag" : "honest-tag" });
    await settle(aliceActions.addTagToEntry({ tagId, entryId: note.$jazz.id }));
    const tag = await Tag.load(tagId, { loadAs: alice.account, resolve: { entries: true } });
    expect(tag.$isLoaded && idsIn(tag.entries).includes(note.$jazz.id)).toBe(belongs);
    expect(idsIn(note.tags).includes(tagId)).toBe(belongs);

    await settle(aliceActions.deleteNote({ noteId: note.$jazz.id }));
    expect(note.deleted).toBe(belongs);
    expect(note.text.toString()).toBe(belongs ? "<p></p>" : "<p>Bob's plan planted</p>");
  });
});

describe("the workspace's name Bob writes, then Alice's invitation", () => {
  const admin = () => createAuthAdminClient({ baseUrl: env.cloud.endpoints.authUrl, secretKey: env.cloud.secrets.authSecretKey, ca: env.cloud.cert });
  const invitationsOf = async (userId: string) => (await admin().getUser(userId)).publicMetadata as { jazzWorkspaceInvitations?: unknown[] };
  const madeAs = "alice@example.com's notes";
  let people = 0;

  it.each([
    ["a name the create form takes", "Team plans", "Team plans"],
    ["a 300 KB string", "x".repeat(300_000), madeAs],
    ["a number", 42, madeAs],
  ])("%s: the invitee gets a name of at most 100 characters beside an invitation of another workspace", async (_name, name, shown) => {
    const invitee = await env.signUp(`invitee-${++people}@example.com`);
    await dave.trpc.inviteToWorkspace.mutate({ emailAddress: invitee.email, workspaceClerkId: dave.userId, workspaceId: dave.workspaceId });
    bobWs.$jazz.raw.set("name", name as never);
    await synced(bob);
    // the backend takes the name as it last arrived there
    await eventually(async () => {
      await alice.trpc.inviteToWorkspace.mutate({ emailAddress: invitee.email, workspaceClerkId: alice.userId, workspaceId: alice.workspaceId });
      const metadata = await invitationsOf(invitee.userId);
      const read = parseUserPublicMetadata(metadata).jazzWorkspaceInvitations;
      expect(read.map((i) => i.jazzWorkspaceId).sort()).toEqual([alice.workspaceId, dave.workspaceId].sort());
      expect(read.find((i) => i.jazzWorkspaceId === alice.workspaceId)?.name).toBe(shown);
      // as stored, for every reader
      expect(metadata.jazzWorkspaceInvitations?.every((i) => typeof (i as { name?: unknown }).name === "string")).toBe(true);
    });
  });
});

describe("a note Bob shapes to stall its readers", () => {
  const plain = "<p>Bob's list</p>";
  const deep = `${"<ul><li><p>level</p>".repeat(10_000)}${"</li></ul>".repeat(10_000)}`;
  // five edits of 200 KB each, as a person's client sends a long paste
  const headings = [0, 1, 2, 3, 4, 5].map((fifths) => `<h1>${"A".repeat(200_000 * fifths)}</h1><p>body</p>`);
  const heading = headings.at(-1)!;

  it.each([
    ["a plain note", plain, "Bob's list"],
    ["lists nested 10,000 deep", deep, "<Note>"],
    ["a 1 MB first heading", heading, "A".repeat(500)],
  ])("%s: Alice reads its title, preview and markdown within bounds", { timeout: 300_000 }, async (_name, html, title) => {
    const note = await bobsNote(html, undefined, html === heading ? headings : []);
    const markdown = htmlToMd(note.text.toString());
    expect(markdown.match(/level/g)?.length ?? 0).toBe(html.match(/level/g)?.length ?? 0);
    expect(titleForMd(markdown)).toBe(title);
    expect(previewForMd(markdown).length).toBeLessThanOrEqual(103);
    const workspace = await QuendelWorkspace.load(alice.workspaceId, { loadAs: alice.account, resolve: { members: { $each: { $onError: "catch" } } } });
    if (!workspace.$isLoaded) throw new Error("workspace not loaded");
    expect(noteToQwObject({ workspace, note })?.title).toBe(title);
  });
});
