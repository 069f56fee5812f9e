import { QuendelAccount, QuendelProfile, QuendelWorkspace, QuendelWorkspaceMember } from "@quendelworth/jazz-schema";
import { createTRPCClient, httpBatchStreamLink, TRPCClientError } from "@trpc/client";
import { Account } from "jazz-tools";
import { TestJSCrypto } from "jazz-tools/testing";
import { createWebSocketPeer } from "cojson-transport-ws";
import WebSocket from "ws";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AppRouter } from "../src/backend/router.ts";
import { startLocalCloud, type LocalCloud } from "../src/cloud.ts";
import { workerAccountFile } from "../src/backend/worker-account.ts";
import { authCaller } from "./helpers.ts";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { once } from "node:events";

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
  const code = cloud.outbox.filter((m) => m.to === email).at(-1)!.code;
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

const eventually = async <T>(check: () => Promise<T>): Promise<T> => {
  const deadline = Date.now() + 15_000;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
};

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
