import { ChatList, newWorkspaceLists, QuendelProfile, QuendelWorkspace, QuendelWorkspaceMember } from "@quendelworth/jazz-schema";
import { clerkIdType, displayNameForUser, fullDisplayNameForUser } from "@quendelworth/shared-model";
import { TRPCError } from "@trpc/server";
import { Account, co, Group, z } from "jazz-tools";
import { AuthAdminError, type AdminUser, type AuthAdminClient } from "../auth-admin.ts";
import {
  WorkspaceNameSchema,
  type AcceptInviteInput,
  type CreateWorkspaceInput,
  type InviteToWorkspaceInput,
  type RemoveUsersFromWorkspaceInput,
} from "../schemas.ts";
import type { VerifiedToken } from "../../auth/verify.ts";
import { addOrgWorkspaceId, changePendingLists, changeUserLists, serialised, withId, withoutId, withoutInvitation } from "./metadata.ts";
import { normalEmail } from "../../auth/email.ts";
import { emailKey, type BackendStore, type MemberRow, type WorkspaceRow } from "./store.ts";
import type { WorkerSession } from "./worker-session.ts";

export type ProcedureContext = {
  auth: VerifiedToken;
  admin: AuthAdminClient;
  session: WorkerSession;
  store: BackendStore;
  guard?: RecordGuard;
};

const refuse = (code: TRPCError["code"], message: string): never => {
  throw new TRPCError({ code, message });
};

const SYNC_WAIT_MS = 20_000;

// ---- who is calling ----

const primaryEmail = (user: AdminUser) =>
  user.emailAddresses.find((address) => address.id === user.primaryEmailAddressId)?.emailAddress ?? null;

const naming = (user: AdminUser) => {
  const fullName = [user.firstName, user.lastName].filter(Boolean).join(" ") || null;
  const email = primaryEmail(user);
  return { id: user.id, username: user.username, fullName, primaryEmailAddress: email ? { emailAddress: email } : null };
};

/** The caller as the authentication service knows them; a token of a deleted user gets no further. */
async function knownUser(admin: AuthAdminClient, userId: string) {
  try {
    return await admin.getUser(userId);
  } catch (error) {
    if (error instanceof AuthAdminError && error.status === 404) refuse("UNAUTHORIZED", "Your account no longer exists. Sign in again.");
    throw error;
  }
}

const loadAccount = async (accountId: string, worker: Account) => {
  const account = await Account.load(accountId, { loadAs: worker }).catch(() => null);
  return account?.$isLoaded ? (account as Account) : null;
};

/**
 * The sign-in user that an account names in its own profile. Only the account
 * writes its profile, and the sync service checks every write's signature, so
 * this is the account's proof that it goes with that user.
 */
async function userNamedByAccount(account: Account, worker: Account) {
  const profileId = account.$jazz.raw.get("profile");
  if (typeof profileId !== "string") return null;
  const profile = await QuendelProfile.load(profileId, { loadAs: worker }).catch(() => null);
  if (!profile?.$isLoaded) return null;
  const edit = profile.$jazz.raw.lastEditAt("clerkUserId");
  return edit && edit.by === account.$jazz.id && typeof edit.value === "string" ? edit.value : null;
}

/** How long a profile the app has just written may take to reach the backend's own copy. */
const PROFILE_ARRIVAL_MS = 5_000;

/** The user the account's profile names, waiting a moment for the app's fresh statement to arrive. */
async function namedSoon(account: Account, worker: Account, expected: string) {
  const deadline = Date.now() + PROFILE_ARRIVAL_MS;
  for (;;) {
    const named = await userNamedByAccount(account, worker);
    if (named === expected || Date.now() >= deadline) return named;
    await new Promise((r) => setTimeout(r, 50));
  }
}

const NOT_CONNECTED = "Your account is not connected to the sync service yet. Wait a moment and try again.";

/**
 * A user's sync account. The first account bound to a user stays theirs. An
 * account is bound only when both sides agree: the user's own metadata names
 * the account (the app's sign-in keeps its id there), and the account's
 * profile names the user. An account bound to someone else is refused.
 */
async function accountOf(ctx: ProcedureContext, user: AdminUser, worker: Account): Promise<Account> {
  const claimed = user.unsafeMetadata?.jazzAccountID;
  const bound = ctx.store.accountOfUser(user.id);
  if (bound && typeof claimed === "string" && claimed !== bound) {
    refuse("FORBIDDEN", "This sign-in is linked to a different sync account than the one the app uses now. Sign out and sign in again.");
  }
  const accountId = bound ?? claimed;
  if (typeof accountId !== "string" || !accountId.startsWith("co_z")) refuse("PRECONDITION_FAILED", NOT_CONNECTED);
  const account = await loadAccount(accountId as string, worker);
  if (!account) refuse("PRECONDITION_FAILED", "Your sync account cannot be found at the sync service. Wait a moment and try again.");
  if (bound) return account!;

  const taken = "This sync account belongs to another user.";
  if (ctx.store.userOfAccount(account!.$jazz.id)) refuse("FORBIDDEN", taken);
  const named = await namedSoon(account!, worker, user.id);
  if (named !== user.id) refuse("FORBIDDEN", named ? taken : "Your sync account has not confirmed that it is yours yet. Reload the app and try again.");
  if (ctx.store.bind(user.id, account!.$jazz.id) !== account!.$jazz.id) refuse("FORBIDDEN", taken);
  return account!;
}

async function callerAccount(ctx: ProcedureContext, worker: Account) {
  const user = await knownUser(ctx.admin, ctx.auth.userId);
  return { user, account: await accountOf(ctx, user, worker) };
}

async function orgRole(admin: AuthAdminClient, userId: string, orgId: string) {
  const memberships = await admin.userOrganizationMemberships(userId);
  return memberships.find((m) => m.organization.id === orgId)?.role ?? null;
}

async function isOrgAdmin(admin: AuthAdminClient, userId: string, orgId: string) {
  await knownUser(admin, userId);
  return (await orgRole(admin, userId, orgId)) === "org:admin";
}

/** Owns = the user of a personal workspace, or an admin of the organisation of a team workspace. */
async function requireOwner(admin: AuthAdminClient, userId: string, ownerId: string) {
  const owns = clerkIdType(ownerId) === "user" ? ownerId === userId : await isOrgAdmin(admin, userId, ownerId);
  if (!owns) refuse("FORBIDDEN", "Only the workspace's owner can manage its members.");
}

/** Sync accounts of an organisation's members; members without a proven account (never used the app) are left out. */
async function orgMemberAccounts(ctx: ProcedureContext, orgId: string, worker: Account) {
  const found: { userId: string; account: Account }[] = [];
  for (const membership of await ctx.admin.organizationMemberships(orgId)) {
    const userId = membership.publicUserData?.userId;
    if (!userId) continue;
    try {
      found.push({ userId, account: await accountOf(ctx, await ctx.admin.getUser(userId), worker) });
    } catch (error) {
      if (!(error instanceof TRPCError)) throw error;
    }
  }
  return found;
}

// ---- records ----

export const MembersRecord = co.record(z.string(), QuendelWorkspaceMember);
const AddressList = co.list(z.string());

const notFound = () => refuse("NOT_FOUND", "This workspace cannot be found.");

/** The value the backend itself last wrote under `key`; a member's later write does not count. */
function writtenByBackend(map: { $jazz: { raw: unknown } }, key: string, worker: Account): unknown {
  const raw = map.$jazz.raw as { editsAt(key: string): Iterable<{ by: string; value?: unknown }> };
  let value: unknown;
  for (const edit of raw.editsAt(key)) if (edit.by === worker.$jazz.id) value = edit.value;
  return value;
}

/**
 * A workspace made before the backend kept its own table: its facts are taken
 * from what the backend wrote into the records, never from members' later edits.
 */
async function takeOver(ctx: Pick<ProcedureContext, "store">, workspace: QuendelWorkspace, worker: Account): Promise<WorkspaceRow> {
  const ownerId = writtenByBackend(workspace, "clerkId", worker);
  const membersId = writtenByBackend(workspace, "members", worker);
  const invitationsId = writtenByBackend(workspace, "invitatedEmails", worker);
  if (typeof ownerId !== "string" || typeof membersId !== "string" || typeof invitationsId !== "string") {
    refuse("FORBIDDEN", "This workspace was not made by this backend.");
  }
  const members = await MembersRecord.load(membersId as string, { loadAs: worker, resolve: { $each: { $onError: "catch" } } });
  const invitations = await AddressList.load(invitationsId as string, { loadAs: worker });
  if (!members.$isLoaded || !invitations.$isLoaded) refuse("SERVICE_UNAVAILABLE", "The workspace's members cannot be read yet. Try again.");
  const group = workspace.$jazz.owner;
  const rows: MemberRow[] = [];
  for (const [userId, record] of Object.entries(members as co.loaded<typeof MembersRecord>)) {
    if (!record?.$isLoaded || writtenByBackend(record, "deleted", worker) === true) continue;
    const accountId = writtenByBackend(record, "jazzAccountId", worker);
    const role = typeof accountId === "string" ? group.getRoleOf(accountId as never) : undefined;
    if (typeof accountId === "string" && role && role !== "revoked") rows.push({ userId, accountId });
  }
  const row: WorkspaceRow = {
    id: workspace.$jazz.id,
    ownerId: ownerId as string,
    createdBy: clerkIdType(ownerId as string) === "user" ? (ownerId as string) : "",
    membersId: membersId as string,
    invitationsId: invitationsId as string,
  };
  ctx.store.addWorkspace(row, rows, [...(invitations as co.loaded<typeof AddressList>)]);
  return row;
}

/**
 * The members of a workspace as the backend's own table has them (taken over from the
 * records the backend wrote when the table does not know it yet); null when this backend
 * does not administer it.
 */
export async function administeredMembers(
  store: BackendStore,
  worker: Account,
  workspaceId: string,
): Promise<{ membersId: string; members: MemberRow[] } | null> {
  if (!workspaceId.startsWith("co_z")) return null;
  let row = store.workspace(workspaceId);
  if (!row) {
    const workspace = await QuendelWorkspace.load(workspaceId, { loadAs: worker }).catch(() => null);
    if (!workspace?.$isLoaded || workspace.$jazz.owner.myRole() !== "admin") return null;
    row = await takeOver({ store }, workspace as QuendelWorkspace, worker).catch(() => null);
    if (!row) return null;
  }
  return { membersId: row.membersId, members: store.members(workspaceId) };
}

/**
 * The workspace as the backend administers it. The record's owner id, members
 * and invitations are put back to the backend's own if a member changed them.
 */
async function administered(ctx: ProcedureContext, workspaceId: string, worker: Account) {
  if (!workspaceId.startsWith("co_z")) notFound();
  const workspace = await QuendelWorkspace.load(workspaceId, { loadAs: worker }).catch(notFound);
  if (!workspace.$isLoaded) notFound();
  const loaded = workspace as QuendelWorkspace;
  if (loaded.$jazz.owner.myRole() !== "admin") refuse("FORBIDDEN", "This workspace is not administered by this backend.");
  const row = ctx.store.workspace(workspaceId) ?? (await takeOver(ctx, loaded, worker));
  const members = await MembersRecord.load(row.membersId, { loadAs: worker, resolve: { $each: { $onError: "catch" } } });
  const invitations = await AddressList.load(row.invitationsId, { loadAs: worker });
  if (!members.$isLoaded || !invitations.$isLoaded) refuse("SERVICE_UNAVAILABLE", "The workspace's members cannot be read yet. Try again.");
  const view = {
    workspace: loaded,
    row,
    members: members as co.loaded<typeof MembersRecord, { $each: true }>,
    invitations: invitations as co.loaded<typeof AddressList>,
  };
  restoreRecords(ctx, view);
  ctx.guard?.watch(workspaceId);
  return view;
}
type Administered = Awaited<ReturnType<typeof administered>>;

/** Puts back the workspace's owner id and its references to the backend's members and invitations. */
function restoreWorkspaceFields(workspace: { $jazz: { raw: unknown } }, row: WorkspaceRow) {
  const raw = workspace.$jazz.raw as { get(key: string): unknown; set(key: string, value: string): void };
  const expected = { clerkId: row.ownerId, members: row.membersId, invitatedEmails: row.invitationsId };
  for (const [key, value] of Object.entries(expected)) if (raw.get(key) !== value) raw.set(key, value);
}

function restoreRecords(ctx: ProcedureContext, { workspace, row, members }: Administered) {
  restoreWorkspaceFields(workspace, row);
  for (const { userId, accountId } of ctx.store.members(row.id)) {
    const record = members[userId];
    if (record?.$isLoaded && (record.clerkId !== userId || record.jazzAccountId !== accountId)) {
      record.$jazz.applyDiff({ clerkId: userId, jazzAccountId: accountId });
    }
  }
}

/** A group the backend administers that every member of `workspaceGroup` reads. */
const readOnlyFor = (workspaceGroup: Group, worker: Account) => {
  const group = Group.create({ owner: worker });
  group.addMember(workspaceGroup, "reader");
  return group;
};

/**
 * A member's record: the member and the backend write it, every member of the
 * workspace reads it. A removed member's record is kept (their chats stay) and
 * comes back when they join again.
 */
function putMemberRecord({ workspace, members }: Administered, worker: Account, user: AdminUser, account: Account) {
  const existing = members[user.id];
  if (existing?.$isLoaded) {
    existing.$jazz.owner.addMember(account, "writer");
    existing.$jazz.applyDiff({ deleted: false, clerkId: user.id, jazzAccountId: account.$jazz.id });
    return;
  }
  const group = readOnlyFor(workspace.$jazz.owner, worker);
  group.addMember(account, "writer");
  const member = QuendelWorkspaceMember.create(
    {
      version: 3,
      deleted: false,
      name: displayNameForUser(naming(user)),
      clerkId: user.id,
      jazzAccountId: account.$jazz.id,
      profile: co.richText().create("", group),
      chats: ChatList.create([], group),
    },
    group,
  );
  members.$jazz.set(user.id, member);
}

const synced = async (worker: Account) => {
  try {
    await worker.$jazz.waitForAllCoValuesSync({ timeout: SYNC_WAIT_MS });
  } catch {
    refuse("SERVICE_UNAVAILABLE", "The sync service did not take the change in time. Try again.");
  }
};

/**
 * Watches the workspaces of the backend's table and puts back, as soon as the
 * sync service delivers it, a member's change of the owner id or of the
 * references to the members and invitations: the owner's screens keep showing
 * the workspace as theirs without waiting for the next call.
 */
export function guardWorkspaceRecords({ store, session }: { store: BackendStore; session: WorkerSession }) {
  const watching = new Map<string, () => void>();
  let closed = false;
  const watch = (workspaceId: string) => {
    if (closed || watching.has(workspaceId)) return;
    watching.set(workspaceId, () => {});
    void session
      .account()
      .then((worker) => {
        const row = store.workspace(workspaceId);
        if (closed || !row) return;
        const restore = (workspace: { $jazz: { raw: unknown } }) => restoreWorkspaceFields(workspace, row);
        // Top level only; typed loosely, the schema's full type is too deep to compare here.
        const schema = QuendelWorkspace as unknown as { subscribe(id: string, o: { loadAs: Account }, l: typeof restore): () => void };
        const stop = schema.subscribe(workspaceId, { loadAs: worker }, restore);
        watching.set(workspaceId, stop);
      })
      .catch(() => watching.delete(workspaceId));
  };
  return {
    watch,
    /** Starts watching every workspace the table knows. */
    start() {
      for (const id of store.workspaceIds()) watch(id);
    },
    close() {
      closed = true;
      for (const stop of watching.values()) stop();
      watching.clear();
    },
  };
}
export type RecordGuard = ReturnType<typeof guardWorkspaceRecords>;

// ---- procedures ----

export async function createWorkspace(ctx: ProcedureContext, input: CreateWorkspaceInput): Promise<string> {
  const callerId = ctx.auth.userId;
  const kind = clerkIdType(input.clerkId);
  if (kind === "user" && input.clerkId !== callerId) {
    refuse("FORBIDDEN", "You can create a personal workspace only for yourself.");
  }
  if (kind === "org" && !(await isOrgAdmin(ctx.admin, callerId, input.clerkId))) {
    refuse("FORBIDDEN", "Only an admin of the organisation can create its workspaces.");
  }
  const create = async () => {
    const worker = await ctx.session.account();
    const { user, account } = await callerAccount(ctx, worker);
    const earlier = input.requestId ? ctx.store.requested(callerId, input.requestId) : null;
    const workspaceId = earlier ?? (await makeWorkspace(ctx, input, worker, account));
    // Whatever failed after the workspace was made is done again here, on a retry too.
    const view = await administered(ctx, workspaceId, worker);
    putMemberRecord(view, worker, user, account);
    await synced(worker);
    if (kind === "user") {
      await changeUserLists(ctx.admin, callerId, (lists) => ({ ...lists, jazzWorkspaceIds: withId(lists.jazzWorkspaceIds, workspaceId) }));
    } else {
      await addOrgWorkspaceId(ctx.admin, input.clerkId, workspaceId);
    }
    return workspaceId;
  };
  // Two calls with one request id make one workspace.
  return input.requestId ? serialised(`create:${callerId}:${input.requestId}`, create) : create();
}

async function makeWorkspace(ctx: ProcedureContext, input: CreateWorkspaceInput, worker: Account, account: Account) {
  const callerId = ctx.auth.userId;
  // The backend is the group's only admin; people write.
  const group = Group.create({ owner: worker });
  group.addMember(account, "writer");
  const firstMembers: MemberRow[] = [{ userId: callerId, accountId: account.$jazz.id }];
  if (clerkIdType(input.clerkId) === "org") {
    for (const other of await orgMemberAccounts(ctx, input.clerkId, worker)) {
      if (other.userId === callerId) continue;
      group.addMember(other.account, "writer");
      firstMembers.push({ userId: other.userId, accountId: other.account.$jazz.id });
    }
  }
  // Who belongs and who is invited is kept where only the backend writes.
  const readOnly = readOnlyFor(group, worker);
  const members = MembersRecord.create({}, readOnly);
  const invitations = AddressList.create([], readOnly);
  const workspace = QuendelWorkspace.create(
    {
      version: 5,
      deleted: false,
      name: input.name,
      clerkId: input.clerkId,
      members,
      invitatedEmails: invitations,
      ...newWorkspaceLists(group),
      notesCopied: true,
    },
    group,
  );
  ctx.store.addWorkspace(
    { id: workspace.$jazz.id, ownerId: input.clerkId, createdBy: callerId, membersId: members.$jazz.id, invitationsId: invitations.$jazz.id },
    firstMembers,
    [],
    input.requestId ? { userId: callerId, requestId: input.requestId } : undefined,
  );
  return workspace.$jazz.id;
}

/**
 * The workspace's name as it goes into an invitee's records. Every member writes the name, so it is
 * taken only when it is a name the create form would take; else the name the workspace was made with.
 */
function invitationName(workspace: QuendelWorkspace, worker: Account): string {
  for (const name of [workspace.$jazz.raw.get("name"), writtenByBackend(workspace, "name", worker)]) {
    if (WorkspaceNameSchema.safeParse(name).success) return name as string;
  }
  return "";
}

export async function inviteToWorkspace(ctx: ProcedureContext, input: InviteToWorkspaceInput): Promise<void> {
  const worker = await ctx.session.account();
  const view = await administered(ctx, input.workspaceId, worker);
  const { workspace, row, invitations } = view;
  // The stored owner decides, not the owner id the caller sends.
  await requireOwner(ctx.admin, ctx.auth.userId, row.ownerId);
  const inviter = await knownUser(ctx.admin, ctx.auth.userId);
  const emailAddress = normalEmail(input.emailAddress);

  const invitee = await ctx.admin.findUserByEmail(emailAddress);
  if (invitee && ctx.store.members(row.id).some((m) => m.userId === invitee.id)) {
    refuse("CONFLICT", `${emailAddress} is already a member of this workspace.`);
  }
  ctx.store.addInvitation(row.id, emailAddress);
  if (!invitations.some((address) => emailKey(address) === emailKey(emailAddress))) invitations.$jazz.push(emailAddress);
  await synced(worker);

  const invitation = {
    name: invitationName(workspace, worker),
    jazzWorkspaceId: workspace.$jazz.id,
    invitedBy: fullDisplayNameForUser(naming(inviter)),
  };
  const addInvitation = (lists: Parameters<Parameters<typeof changeUserLists>[2]>[0]) => ({
    ...lists,
    jazzWorkspaceInvitations: [...withoutInvitation(lists.jazzWorkspaceInvitations, invitation.jazzWorkspaceId), invitation],
  });
  if (invitee) await changeUserLists(ctx.admin, invitee.id, addInvitation);
  else await changePendingLists(ctx.admin, emailAddress, addInvitation);
}

export async function acceptInvite(ctx: ProcedureContext, input: AcceptInviteInput): Promise<string> {
  const worker = await ctx.session.account();
  const view = await administered(ctx, input.workspaceId, worker);
  const { workspace, row, invitations } = view;
  const { user, account } = await callerAccount(ctx, worker);
  const verified = user.emailAddresses
    .filter((address) => address.verification?.status === "verified")
    .map((address) => address.emailAddress);
  if (!ctx.store.isInvited(row.id, verified)) refuse("FORBIDDEN", "There is no invitation to this workspace for your email address.");

  workspace.$jazz.owner.addMember(account, "writer");
  putMemberRecord(view, worker, user, account);
  ctx.store.putMember(row.id, { userId: user.id, accountId: account.$jazz.id });
  ctx.store.removeInvitations(row.id, verified);
  const mine = new Set(verified.map(emailKey));
  const indices = invitations.flatMap((address, index) => (mine.has(emailKey(address)) ? [index] : []));
  if (indices.length > 0) invitations.$jazz.remove(...indices);
  await synced(worker);

  await changeUserLists(ctx.admin, user.id, (lists) => ({
    jazzWorkspaceIds: withId(lists.jazzWorkspaceIds, workspace.$jazz.id),
    jazzWorkspaceInvitations: withoutInvitation(lists.jazzWorkspaceInvitations, workspace.$jazz.id),
  }));
  return workspace.$jazz.id;
}

export async function removeUsersFromWorkspace(ctx: ProcedureContext, input: RemoveUsersFromWorkspaceInput): Promise<void> {
  const worker = await ctx.session.account();
  const view = await administered(ctx, input.workspaceId, worker);
  const { workspace, row, members } = view;
  const callerId = ctx.auth.userId;
  await requireOwner(ctx.admin, callerId, row.ownerId);
  const team = clerkIdType(row.ownerId) === "org";

  // Every name is checked before anything changes; the backend's table says who each account is.
  const known = ctx.store.members(row.id);
  const removals: MemberRow[] = [];
  for (const { jazzAccountId } of input.usersToRemove) {
    if (jazzAccountId === worker.$jazz.id) refuse("BAD_REQUEST", "The backend's own account cannot be removed.");
    const member = known.find((m) => m.accountId === jazzAccountId);
    if (!member) refuse("BAD_REQUEST", "This person is not a member of the workspace.");
    const { userId } = member!;
    if (!team && userId === row.ownerId) refuse("BAD_REQUEST", "The workspace's owner cannot be removed.");
    if (team && userId === row.createdBy) refuse("BAD_REQUEST", "The workspace's creator cannot be removed.");
    if (team && callerId !== row.createdBy && (await orgRole(ctx.admin, userId, row.ownerId)) === "org:admin") {
      refuse("FORBIDDEN", "Only the workspace's creator can remove an admin of the organisation.");
    }
    removals.push(member!);
  }

  const group = workspace.$jazz.owner;
  for (const { userId, accountId } of removals) {
    const account = await loadAccount(accountId, worker);
    const role = group.getRoleOf(accountId as never);
    if (account && role && role !== "revoked") group.removeMember(account);
    const record = members[userId];
    if (record?.$isLoaded) {
      record.$jazz.set("deleted", true);
      if (account) record.$jazz.owner.removeMember(account);
    }
    ctx.store.removeMember(row.id, userId);
  }
  await synced(worker);

  for (const { userId } of removals) {
    await changeUserLists(ctx.admin, userId, (lists) => ({
      jazzWorkspaceIds: withoutId(lists.jazzWorkspaceIds, workspace.$jazz.id),
      jazzWorkspaceInvitations: withoutInvitation(lists.jazzWorkspaceInvitations, workspace.$jazz.id),
    }));
  }
}
