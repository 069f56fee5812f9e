import { QuendelAccount, QuendelProfile, QuendelWorkspace, QuendelWorkspaceMember } from "@quendelworth/jazz-schema";
import { createTRPCClient, httpBatchStreamLink, TRPCClientError } from "@trpc/client";
import Database from "better-sqlite3";
import { Account, co, Group, z } from "jazz-tools";
import { TestJSCrypto } from "jazz-tools/testing";
import { createWebSocketPeer } from "cojson-transport-ws";
import WebSocket from "ws";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AppRouter } from "../src/backend/router.ts";
import { startLocalCloud, type LocalCloud } from "../src/cloud.ts";
import { workerAccountFile } from "../src/backend/worker-account.ts";
import { createAuthAdminClient } from "../src/backend/auth-admin.ts";
import { createWorkspace } from "../src/backend/procedures/workspaces.ts";
import { workerSession } from "../src/backend/procedures/worker-session.ts";
import { backendDbFile, openBackendStore } from "../src/backend/procedures/store.ts";
import { normalEmail } from "../src/auth/email.ts";
import { authCaller } from "./helpers.ts";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { once } from "node:events";
import { eventually } from "../src/testing/index.ts";

// The workspace procedures against the real local cloud: each person signs up,
// gets a sync account of their own and calls the backend with their session token.
let cloud: LocalCloud;
let workerAccountId: string;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qw-procedures-"));
const accounts: Account[] = [];

beforeAll(async () => {
  cloud = await startLocalCloud({
    dir,
    ports: { sync: 0, auth: 0, backend: 0, web: 0, errors: 0 },
    testOutbox: true,
    print: () => {},
  });
  workerAccountId = JSON.parse(fs.readFileSync(workerAccountFile(dir), "utf8")).accountID;
}, 60_000);

afterAll(async () => {
  for (const account of accounts) await account.$jazz.localNode.gracefulShutdown();
  await cloud?.stop();
  fs.rmSync(dir, { recursive: true, force: true });
});

const adminHeaders = () => ({ authorization: `Bearer ${cloud.secrets.authSecretKey}` });
const admin = () => authCaller(cloud.endpoints.authUrl, cloud.cert);

async function syncPeer() {
  const ws = new WebSocket(cloud.endpoints.jazzHost, { ca: cloud.cert });
  await once(ws, "open");
  return createWebSocketPeer({
    id: "upstream",
    role: "server",
    websocket: ws as unknown as Parameters<typeof createWebSocketPeer>[0]["websocket"],
  });
}

type Person = Awaited<ReturnType<typeof signUp>>;

/** An account's own statement of the user it belongs to. */
async function nameInProfile(account: Account, userId: string) {
  const profile = await QuendelProfile.load(account.$jazz.raw.get("profile") as string, { loadAs: account });
  if (!profile.$isLoaded) throw new Error("the profile did not load");
  profile.$jazz.set("clerkUserId", userId);
  await account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
}

/**
 * Signs up by e-mail code; with `sync`, also makes the sync account, keeps its id where the app's sign-in
 * does and has the account name the user in its profile, as the app does before its first backend call.
 */
async function signUp(email: string, { sync = true } = {}) {
  const c = authCaller(cloud.endpoints.authUrl, cloud.cert);
  const id = (await c.call("POST", "/v1/client/sign_ups", { emailAddress: email, legalAccepted: true })).body.response.id;
  await c.call("POST", `/v1/client/sign_ups/${id}/prepare_verification`, { strategy: "email_code" });
  const code = cloud.outbox.filter((m) => m.to === normalEmail(email)).at(-1)!.code;
  const done = await c.call("POST", `/v1/client/sign_ups/${id}/attempt_verification`, { strategy: "email_code", code });
  const sessionId = done.body.response.createdSessionId as string;
  await c.call("POST", `/v1/client/sessions/${sessionId}/touch`);
  const userId = done.body.response.createdUserId as string;

  let account: Account | undefined;
  if (sync) {
    const AccountClass = QuendelAccount.getCoValueClass() as unknown as typeof Account;
    account = await AccountClass.create({ creationProps: { name: email }, crypto: await TestJSCrypto.create(), peers: [await syncPeer()] });
    accounts.push(account);
    await nameInProfile(account, userId);
    await c.call("PATCH", "/v1/me", { unsafeMetadata: { jazzAccountID: account.$jazz.id, jazzAccountSecret: "sealerSecret_zNotRead" } });
  }
  const token = async () => (await c.call("POST", `/v1/client/sessions/${sessionId}/tokens`)).body.jwt as string;
  const trpc = createTRPCClient<AppRouter>({
    links: [httpBatchStreamLink({ url: `${cloud.endpoints.backendUrl}/trpc`, headers: async () => ({ authorization: `Bearer ${await token()}` }) })],
  });
  const metadata = async () => (await c.call("GET", "/v1/me")).body.response.publicMetadata;
  return { email, userId, account, trpc, metadata, c };
}

/** The refusal's tRPC code, or "ok". */
async function outcome(call: Promise<unknown>) {
  try {
    await call;
    return "ok";
  } catch (error) {
    expect(error).toBeInstanceOf(TRPCClientError);
    return (error as TRPCClientError<AppRouter>).data?.code;
  }
}


const loadAs = async (person: Person, workspaceId: string) =>
  QuendelWorkspace.load(workspaceId, { loadAs: person.account!, resolve: { members: { $each: { $onError: "catch" } }, invitatedEmails: true } });

const loaded = async (person: Person, workspaceId: string) =>
  eventually(async () => {
    const ws = await loadAs(person, workspaceId);
    if (!ws.$isLoaded) throw new Error(`workspace is ${ws.$jazz.loadingState}`);
    return ws;
  });

describe("workspace procedures", () => {
  let alice: Person;
  let bob: Person;
  let workspaceId: string;

  beforeAll(async () => {
    alice = await signUp("alice@example.com");
    bob = await signUp("bob@example.com");
  }, 60_000);

  it("creates a personal workspace only for the caller, owned by the backend, with the caller as writer and member", async () => {
    expect(await outcome(alice.trpc.createWorkspace.mutate({ name: "Not mine", clerkId: bob.userId }))).toBe("FORBIDDEN");

    workspaceId = await alice.trpc.createWorkspace.mutate({ name: "Alice's notes", clerkId: alice.userId });
    const ws = await loaded(alice, workspaceId);
    expect(ws).toMatchObject({ version: 5, name: "Alice's notes", clerkId: alice.userId, deleted: false });
    const roles = ws.$jazz.owner.members.map((m) => [m.id, m.role]);
    expect(roles).toEqual(expect.arrayContaining([[workerAccountId, "admin"], [alice.account!.$jazz.id, "writer"]]));
    expect(roles.filter(([, role]) => role === "admin")).toHaveLength(1);

    const record = ws.members[alice.userId];
    if (!record?.$isLoaded) throw new Error("the owner's member record did not load");
    expect(record).toMatchObject({ clerkId: alice.userId, jazzAccountId: alice.account!.$jazz.id, name: "Alice", deleted: false });
    expect(record.$jazz.owner.myRole()).toBe("writer");
    expect(ws.invitatedEmails.$jazz.owner.myRole()).toBe("reader");
    // every list inside belongs to the workspace's own group
    const lists = await QuendelWorkspace.load(workspaceId, {
      loadAs: alice.account!,
      resolve: { activityFeed: true, notes: true, tags: true, collections: true, quests: true, attachments: true },
    });
    if (!lists.$isLoaded) throw new Error("the lists did not load");
    const owners = (["activityFeed", "notes", "tags", "collections", "quests", "attachments"] as const).map((key) => [key, lists[key].$jazz.owner.$jazz.id]);
    expect(owners).toEqual(owners.map(([key]) => [key, ws.$jazz.owner.$jazz.id]));
    expect(await alice.metadata()).toMatchObject({ jazzWorkspaceIds: [workspaceId] });
    expect(await bob.metadata()).toEqual({});
  }, 60_000);

  it("creates an organisation's workspace only for its admins and lists it in the organisation's metadata", async () => {
    const org = (await admin().call("POST", "/v1/admin/organizations", { name: "Team", createdBy: alice.userId }, adminHeaders())).body;
    await admin().call("POST", `/v1/admin/organizations/${org.id}/memberships`, { userId: bob.userId }, adminHeaders());

    expect(await outcome(bob.trpc.createWorkspace.mutate({ name: "Team", clerkId: org.id }))).toBe("FORBIDDEN");
    const teamId = await alice.trpc.createWorkspace.mutate({ name: "Team", clerkId: org.id });

    const stored = (await admin().call("GET", `/v1/admin/organizations/${org.id}`, undefined, adminHeaders())).body;
    expect(stored.publicMetadata).toEqual({ jazzWorkspaceIds: [teamId] });
    const ws = await loaded(bob, teamId);
    expect(ws.$jazz.owner.myRole()).toBe("writer");
    expect(Object.keys(ws.members)).toEqual([alice.userId]);
    expect(await alice.metadata()).toMatchObject({ jazzWorkspaceIds: [workspaceId] });
  }, 60_000);

  it("lets only the owner invite, whatever owner id the caller sends, and records the invitation on both sides", async () => {
    expect(
      await outcome(bob.trpc.inviteToWorkspace.mutate({ emailAddress: "x@example.com", workspaceClerkId: bob.userId, workspaceId })),
    ).toBe("FORBIDDEN");

    await alice.trpc.inviteToWorkspace.mutate({ emailAddress: " bob@example.com ", workspaceClerkId: alice.userId, workspaceId });
    await alice.trpc.inviteToWorkspace.mutate({ emailAddress: "carol@example.com", workspaceClerkId: alice.userId, workspaceId });
    await alice.trpc.inviteToWorkspace.mutate({ emailAddress: "Carol@example.com", workspaceClerkId: alice.userId, workspaceId });

    const ws = await loaded(alice, workspaceId);
    await eventually(async () => expect([...ws.invitatedEmails]).toEqual(["bob@example.com", "carol@example.com"]));
    const invitation = { name: "Alice's notes", jazzWorkspaceId: workspaceId, invitedBy: "alice@example.com" };
    expect(await bob.metadata()).toEqual({ jazzWorkspaceIds: [], jazzWorkspaceInvitations: [invitation] });

    // An address without an account gets its invitation when it signs up.
    const carol = await signUp("carol@example.com", { sync: false });
    expect(await carol.metadata()).toEqual({ jazzWorkspaceIds: [], jazzWorkspaceInvitations: [invitation] });
  }, 60_000);

  it("accepts an invitation only for the caller's own address, then makes the caller a writer and a member", async () => {
    const dave = await signUp("dave@example.com");
    expect(await outcome(dave.trpc.acceptInvite.mutate({ workspaceId }))).toBe("FORBIDDEN");
    expect(await loadAs(dave, workspaceId)).toMatchObject({ $isLoaded: false });

    expect(await bob.trpc.acceptInvite.mutate({ workspaceId })).toBe(workspaceId);
    const ws = await loaded(bob, workspaceId);
    expect(ws.$jazz.owner.myRole()).toBe("writer");
    await eventually(async () => expect([...ws.invitatedEmails]).toEqual(["carol@example.com"]));
    expect(await bob.metadata()).toEqual({ jazzWorkspaceIds: [workspaceId], jazzWorkspaceInvitations: [] });

    // Each member writes only their own record; every member reads all of them.
    const own = await eventually(async () => {
      const ws = await loadAs(bob, workspaceId);
      const record = ws.$isLoaded ? ws.members[bob.userId] : undefined;
      if (!record?.$isLoaded) throw new Error("no record yet");
      return record;
    });
    expect(own).toMatchObject({ clerkId: bob.userId, jazzAccountId: bob.account!.$jazz.id, name: "Bob" });
    expect(own.$jazz.owner.myRole()).toBe("writer");
    const alicesRecord = await QuendelWorkspaceMember.load(ws.members.$jazz.refs[alice.userId]!.id as string, { loadAs: bob.account! });
    expect(alicesRecord.$isLoaded && alicesRecord.$jazz.owner.myRole()).toBe("reader");
  }, 60_000);

  it("lets only the owner remove members, never the owner or the backend, and takes the workspace from the removed", async () => {
    const aliceAccount = alice.account!.$jazz.id;
    const bobAccount = bob.account!.$jazz.id;
    const remove = (by: Person, clerkUserId: string, jazzAccountId: string) =>
      outcome(by.trpc.removeUsersFromWorkspace.mutate({ workspaceClerkId: by.userId, workspaceId, usersToRemove: [{ clerkUserId, jazzAccountId }] }));

    const refusals = [
      { by: bob, clerkUserId: alice.userId, jazzAccountId: aliceAccount, code: "FORBIDDEN" },
      { by: alice, clerkUserId: alice.userId, jazzAccountId: aliceAccount, code: "BAD_REQUEST" },
      { by: alice, clerkUserId: "unknown_clerk_user_id", jazzAccountId: aliceAccount, code: "BAD_REQUEST" },
      { by: alice, clerkUserId: "unknown_clerk_user_id", jazzAccountId: workerAccountId, code: "BAD_REQUEST" },
    ];
    for (const { by, clerkUserId, jazzAccountId, code } of refusals) {
      expect({ by: by.email, jazzAccountId, code: await remove(by, clerkUserId, jazzAccountId) }).toEqual({ by: by.email, jazzAccountId, code });
    }
    expect((await loaded(bob, workspaceId)).$jazz.owner.myRole()).toBe("writer");

    // The row of a member whose record has not loaded sends no user id; the record names the person.
    expect(await remove(alice, "unknown_clerk_user_id", bobAccount)).toBe("ok");
    const ws = await loaded(alice, workspaceId);
    expect(ws.$jazz.owner.members.map((m) => m.id)).not.toContain(bobAccount);
    await eventually(async () => expect(ws.members[bob.userId]).toMatchObject({ $isLoaded: true, deleted: true }));
    expect(await bob.metadata()).toEqual({ jazzWorkspaceIds: [], jazzWorkspaceInvitations: [] });
    expect(await alice.metadata()).toMatchObject({ jazzWorkspaceIds: [workspaceId] });
  }, 60_000);
});

const accountId = (person: Person) => person.account!.$jazz.id;
const MembersRecord = co.record(z.string(), QuendelWorkspaceMember);
const AddressList = co.list(z.string());

/** The workspace of `owner`, shared with `member`, who has accepted. */
async function sharedWorkspace(owner: Person, member: Person, name: string) {
  const workspaceId = await owner.trpc.createWorkspace.mutate({ name, clerkId: owner.userId });
  await owner.trpc.inviteToWorkspace.mutate({ emailAddress: member.email, workspaceClerkId: owner.userId, workspaceId });
  await member.trpc.acceptInvite.mutate({ workspaceId });
  return workspaceId;
}

/** What the app shows of a workspace, seen by `person` once the sync service has delivered it. */
async function shown(person: Person, workspaceId: string) {
  const ws = await loaded(person, workspaceId);
  return {
    clerkId: ws.clerkId,
    invitatedEmails: [...ws.invitatedEmails],
    members: Object.fromEntries(
      Object.entries(ws.members).map(([key, m]) => [key, m?.$isLoaded ? { clerkId: m.clerkId, jazzAccountId: m.jazzAccountId } : null]),
    ),
    writers: ws.$jazz.owner.members.filter((m) => m.role === "writer").map((m) => m.id).sort(),
  };
}

describe("a member who rewrites the workspace's records", () => {
  it("gains nothing: every call is refused, the owner keeps the workspace and the records come back", async () => {
    const [olivia, mike, mallory] = [await signUp("olivia@example.com"), await signUp("mike@example.com"), await signUp("mallory@example.com")];
    const workspaceId = await sharedWorkspace(olivia, mike, "Olivia's");
    const before = await eventually(async () => {
      const view = await shown(olivia, workspaceId);
      expect(Object.keys(view.members).sort()).toEqual([mike.userId, olivia.userId].sort());
      return view;
    });

    // mike, a writer of the workspace's group, makes himself its owner, its only member, and invites mallory
    const ws = await loaded(mike, workspaceId);
    const group = ws.$jazz.owner;
    const own = ws.members[mike.userId];
    if (!own?.$isLoaded) throw new Error("mike's record did not load");
    own.$jazz.applyDiff({ clerkId: olivia.userId, jazzAccountId: accountId(olivia) });
    ws.$jazz.applyDiff({
      clerkId: mike.userId,
      members: MembersRecord.create({ [olivia.userId]: own }, group),
      invitatedEmails: AddressList.create(["mallory@example.com"], group),
    });
    await mike.account!.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });

    const calls = [
      { who: "mike invites", call: () => mike.trpc.inviteToWorkspace.mutate({ emailAddress: "x@example.com", workspaceClerkId: mike.userId, workspaceId }) },
      {
        who: "mike removes olivia",
        call: () =>
          mike.trpc.removeUsersFromWorkspace.mutate({
            workspaceClerkId: mike.userId,
            workspaceId,
            usersToRemove: [{ clerkUserId: olivia.userId, jazzAccountId: accountId(olivia) }],
          }),
      },
      { who: "mallory accepts", call: () => mallory.trpc.acceptInvite.mutate({ workspaceId }) },
    ];
    for (const { who, call } of calls) expect({ who, code: await outcome(call()) }).toEqual({ who, code: "FORBIDDEN" });

    await eventually(async () => expect(await shown(olivia, workspaceId)).toEqual(before));
    expect(await loadAs(mallory, workspaceId)).toMatchObject({ $isLoaded: false });
    expect(await mallory.metadata()).toEqual({});
    expect(await olivia.metadata()).toMatchObject({ jazzWorkspaceIds: [workspaceId] });
    // and the owner still manages it
    await olivia.trpc.removeUsersFromWorkspace.mutate({
      workspaceClerkId: olivia.userId,
      workspaceId,
      usersToRemove: [{ clerkUserId: mike.userId, jazzAccountId: accountId(mike) }],
    });
    await eventually(async () => expect((await shown(olivia, workspaceId)).writers).toEqual([accountId(olivia)]));
  }, 90_000);

  it("sees the owner id and the references come back without anyone calling the backend", async () => {
    const [pia, max] = [await signUp("pia@example.com"), await signUp("max@example.com")];
    const workspaceId = await sharedWorkspace(pia, max, "Pia's");
    const before = await eventually(async () => {
      const view = await shown(pia, workspaceId);
      expect(Object.keys(view.members)).toHaveLength(2);
      return view;
    });
    const ws = await loaded(max, workspaceId);
    ws.$jazz.applyDiff({
      clerkId: max.userId,
      members: MembersRecord.create({}, ws.$jazz.owner),
      invitatedEmails: AddressList.create(["x@example.com"], ws.$jazz.owner),
    });
    await max.account!.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    // once pia has max's change, it is already undone
    await eventually(async () => {
      const raw = (await loaded(pia, workspaceId)).$jazz.raw;
      expect([...raw.editsAt("clerkId")].map((edit) => edit.by)).toContain(accountId(max));
    });
    await eventually(async () => expect(await shown(pia, workspaceId)).toEqual(before));
  }, 60_000);

  it("gains nothing in a workspace made before the backend kept its own table", async () => {
    const [owen, nick] = [await signUp("owen@example.com"), await signUp("nick@example.com")];
    const workerCredentials = JSON.parse(fs.readFileSync(workerAccountFile(dir), "utf8"));
    const session = workerSession({ worker: workerCredentials, syncUrl: cloud.endpoints.jazzHost, ca: cloud.cert });
    let workspaceId: string;
    try {
      // The records as the backend made them then: one group where people write, lists it alone writes.
      const worker = await session.account();
      const load = async (person: Person) => (await Account.load(accountId(person), { loadAs: worker })) as Account;
      const group = Group.create({ owner: worker });
      const readOnly = Group.create({ owner: worker });
      readOnly.addMember(group, "reader");
      const record = (person: Person, name: string) => {
        const own = Group.create({ owner: worker });
        own.addMember(group, "reader");
        return { person, own, name };
      };
      const people = [record(owen, "Owen"), record(nick, "Nick")];
      const members = MembersRecord.create({}, readOnly);
      for (const { person, own, name } of people) {
        const account = await load(person);
        group.addMember(account, "writer");
        own.addMember(account, "writer");
        members.$jazz.set(
          person.userId,
          QuendelWorkspaceMember.create(
            { version: 3, deleted: false, name, clerkId: person.userId, jazzAccountId: accountId(person), profile: "", chats: [] },
            own,
          ),
        );
      }
      const ws = QuendelWorkspace.create(
        {
          version: 5,
          deleted: false,
          name: "Old",
          clerkId: owen.userId,
          members,
          invitatedEmails: AddressList.create([], readOnly),
          activityFeed: [],
          notes: [],
          tags: {},
          collections: [],
          quests: [],
          attachments: [],
        },
        group,
      );
      workspaceId = ws.$jazz.id;
      await worker.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    } finally {
      await session.close();
    }

    const asNick = await loaded(nick, workspaceId);
    asNick.$jazz.set("clerkId", nick.userId);
    await nick.account!.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });

    const invite = (by: Person, emailAddress: string) =>
      outcome(by.trpc.inviteToWorkspace.mutate({ emailAddress, workspaceClerkId: by.userId, workspaceId }));
    expect(await invite(nick, "x@example.com")).toBe("FORBIDDEN");
    expect(await invite(owen, "y@example.com")).toBe("ok");
    await eventually(async () => expect(await shown(owen, workspaceId)).toMatchObject({ clerkId: owen.userId, invitatedEmails: ["y@example.com"] }));
  }, 90_000);
});

describe("binding a sync account to a user", () => {
  it("refuses an account the user cannot prove is theirs, and keeps the first binding", async () => {
    const [vic, mal] = [await signUp("vic@example.com"), await signUp("mal@example.com")];
    const owner = await signUp("ines@example.com");
    const workspaceId = await owner.trpc.createWorkspace.mutate({ name: "Ines", clerkId: owner.userId });
    await owner.trpc.inviteToWorkspace.mutate({ emailAddress: mal.email, workspaceClerkId: owner.userId, workspaceId });

    const claim = (person: Person, jazzAccountID: string) => person.c.call("PATCH", "/v1/me", { unsafeMetadata: { jazzAccountID } });
    const freshAccount = async (name: string, namesUser?: string) => {
      const AccountClass = QuendelAccount.getCoValueClass() as unknown as typeof Account;
      const account = await AccountClass.create({ creationProps: { name }, crypto: await TestJSCrypto.create(), peers: [await syncPeer()] });
      accounts.push(account);
      if (namesUser) await nameInProfile(account, namesUser);
      else await account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
      return account.$jazz.id;
    };
    const calls = (person: Person) => ({
      create: () => outcome(person.trpc.createWorkspace.mutate({ name: "Mine", clerkId: person.userId })),
      accept: () => outcome(person.trpc.acceptInvite.mutate({ workspaceId })),
    });

    const cases = [
      // another person's account, before and after that person has used it
      { name: "a victim's account, not yet bound", claims: async () => accountId(vic), code: "FORBIDDEN" },
      { name: "an account whose profile names nobody", claims: () => freshAccount("mal's spare"), code: "FORBIDDEN" },
      { name: "an account whose profile names the victim", claims: () => freshAccount("mal as vic", vic.userId), code: "FORBIDDEN" },
    ];
    for (const { name, claims, code } of cases) {
      await claim(mal, await claims());
      const { create, accept } = calls(mal);
      expect({ name, create: await create(), accept: await accept() }).toEqual({ name, create: code, accept: code });
    }
    expect(await calls(vic).create()).toBe("ok");
    await claim(mal, accountId(vic));
    expect(await calls(mal).accept()).toBe("FORBIDDEN");
    expect(await loadAs(vic, workspaceId)).toMatchObject({ $isLoaded: false });

    // mal's own account binds; a later switch to another account that names her is refused
    await claim(mal, accountId(mal));
    expect(await calls(mal).accept()).toBe("ok");
    await claim(mal, await freshAccount("mal's second", mal.userId));
    expect(await calls(mal).create()).toBe("FORBIDDEN");
  }, 120_000);
});

describe("look-alike addresses", () => {
  // [invited or first signed up, the look-alike, whether both name one person]
  const pairs: [string, string, boolean][] = [
    ["kate@example.com", "\u212Aate@example.com", true], // a Kelvin sign composes to K
    ["LEO@Example.COM", "leo@example.com", true],
    ["ivan@example.com", "\u0131van@example.com", false], // dotless i
    ["ida@example.com", "\u0130da@example.com", false], // dotted capital I
    ["fred@example.com", "\uFF46red@example.com", false], // full-width f
    ["olga@example.com", "\u043Elga@example.com", false], // Cyrillic o
    ["tom@example.com", "tom@example.com.", false], // trailing dot
    ["pat+work@example.com", "pat@example.com", false], // plus-addressing
    ["e\u0301mile@example.com", "\u00E9mile@example.com", true], // decomposed and composed
    ["\u212Bsa@example.com", "\u00C5sa@example.com", true], // Angstrom sign and A with ring
    ["\u00C9lise@example.com", "\u00E9lise@example.com", false], // non-ASCII letters are never folded
  ];
  const ascii = (address: string) => /^[\x20-\x7e]*$/.test(address) && !address.endsWith(".");
  let owner: Person;
  let workspaceId: string;
  beforeAll(async () => {
    owner = await signUp("lookalike-owner@example.com");
    workspaceId = await owner.trpc.createWorkspace.mutate({ name: "Look-alikes", clerkId: owner.userId });
  }, 60_000);
  const lookup = async (address: string) =>
    (await admin().call("GET", `/v1/admin/users?email_address=${encodeURIComponent(address)}`, undefined, adminHeaders())).body.data[0]?.id ?? null;
  const signUpRefused = async (address: string) => {
    const reply = await authCaller(cloud.endpoints.authUrl, cloud.cert).call("POST", "/v1/client/sign_ups", { emailAddress: address });
    return reply.body.errors?.[0]?.code === "form_identifier_exists";
  };

  it.each(pairs)("%j and %j are one person: %s, in both services", async (first, second, same) => {
    const invited = ascii(first);
    if (invited) await owner.trpc.inviteToWorkspace.mutate({ emailAddress: first, workspaceClerkId: owner.userId, workspaceId });
    const lookalike = await signUp(second);

    // the authentication service
    expect(await lookup(first)).toBe(same ? lookalike.userId : null);
    expect(await signUpRefused(first)).toBe(same);
    if (!invited) return;
    // the backend: the invitation meant for the first address
    const invitation = { name: "Look-alikes", jazzWorkspaceId: workspaceId, invitedBy: "lookalike-owner@example.com" };
    expect((await lookalike.metadata()).jazzWorkspaceInvitations ?? []).toEqual(same ? [invitation] : []);
    expect(await outcome(lookalike.trpc.acceptInvite.mutate({ workspaceId }))).toBe(same ? "ok" : "FORBIDDEN");
    if (same) return;
    // the invited person's own accept still works
    const real = await signUp(first);
    expect(await real.metadata()).toMatchObject({ jazzWorkspaceInvitations: [invitation] });
    expect(await outcome(real.trpc.acceptInvite.mutate({ workspaceId }))).toBe("ok");
  }, 60_000);
});

describe("createWorkspace retried", () => {
  const countCreated = (userId: string) => {
    const db = new Database(backendDbFile(dir), { readonly: true });
    try {
      return (db.prepare("SELECT count(*) AS n FROM workspaces WHERE created_by = ?").get(userId) as { n: number }).n;
    } finally {
      db.close();
    }
  };

  it("with the same request id answers the one workspace, whatever failed after it was made", async () => {
    const rita = await signUp("rita@example.com");
    const realAdmin = createAuthAdminClient({ baseUrl: cloud.endpoints.authUrl, secretKey: cloud.secrets.authSecretKey, ca: cloud.cert });
    let failures = 1;
    const admin = {
      ...realAdmin,
      updateUserPublicMetadata: async (userId: string, metadata: Record<string, unknown>) => {
        if (failures-- > 0) throw new Error("the authentication service went away");
        return realAdmin.updateUserPublicMetadata(userId, metadata);
      },
    };
    const workerCredentials = JSON.parse(fs.readFileSync(workerAccountFile(dir), "utf8"));
    const session = workerSession({ worker: workerCredentials, syncUrl: cloud.endpoints.jazzHost, ca: cloud.cert });
    const store = openBackendStore(backendDbFile(dir));
    const ctx = { auth: { userId: rita.userId, sessionId: "", template: "default", claims: {} }, admin, session, store };
    try {
      const input = { name: "Rita's", clerkId: rita.userId, requestId: "request-1" };
      await expect(createWorkspace(ctx, input)).rejects.toThrow("went away");
      const id = await createWorkspace(ctx, input);
      expect(await rita.trpc.createWorkspace.mutate(input)).toBe(id);
      expect(countCreated(rita.userId)).toBe(1);
      expect(await rita.metadata()).toEqual({ jazzWorkspaceIds: [id], jazzWorkspaceInvitations: [] });
      expect((await loaded(rita, id)).members[rita.userId]).toMatchObject({ $isLoaded: true, clerkId: rita.userId });

      // two calls at once with a new id make one more
      const again = { ...input, requestId: "request-2" };
      const [a, b] = await Promise.all([rita.trpc.createWorkspace.mutate(again), rita.trpc.createWorkspace.mutate(again)]);
      expect(a).toBe(b);
      expect(countCreated(rita.userId)).toBe(2);
    } finally {
      store.close();
      await session.close();
    }
  }, 90_000);
});

describe("a team workspace", () => {
  it("keeps its creator, and lets only the creator remove an admin of the organisation", async () => {
    const [ada, ben, eve, cal] = [
      await signUp("ada@example.com"),
      await signUp("ben@example.com"),
      await signUp("eve@example.com"),
      await signUp("cal@example.com"),
    ];
    const org = (await admin().call("POST", "/v1/admin/organizations", { name: "Crew", createdBy: ada.userId }, adminHeaders())).body;
    for (const [person, role] of [[ben, "org:admin"], [eve, "org:admin"], [cal, "org:member"]] as const) {
      await admin().call("POST", `/v1/admin/organizations/${org.id}/memberships`, { userId: person.userId, role }, adminHeaders());
    }
    const workspaceId = await ada.trpc.createWorkspace.mutate({ name: "Crew", clerkId: org.id });
    await eventually(async () => expect((await shown(ada, workspaceId)).writers).toHaveLength(4));

    const remove = (by: Person, whom: Person) =>
      outcome(
        by.trpc.removeUsersFromWorkspace.mutate({
          workspaceClerkId: org.id,
          workspaceId,
          usersToRemove: [{ clerkUserId: whom.userId, jazzAccountId: accountId(whom) }],
        }),
      );
    const steps = [
      { by: ben, whom: ada, code: "BAD_REQUEST" },
      { by: cal, whom: ben, code: "FORBIDDEN" },
      { by: ben, whom: eve, code: "FORBIDDEN" },
      { by: ben, whom: cal, code: "ok" },
      { by: ada, whom: eve, code: "ok" },
    ];
    for (const { by, whom, code } of steps) {
      expect({ by: by.email, whom: whom.email, code: await remove(by, whom) }).toEqual({ by: by.email, whom: whom.email, code });
    }
    await eventually(async () =>
      expect((await shown(ada, workspaceId)).writers).toEqual([accountId(ada), accountId(ben)].sort()),
    );
  }, 120_000);
});
