import { ChatList, QuendelWorkspace, QuendelWorkspaceMember } from "@quendelworth/jazz-schema";
import { clerkIdType, displayNameForUser, fullDisplayNameForUser } from "@quendelworth/shared-model/clerk-utils";
import { TRPCError } from "@trpc/server";
import { Account, co, Group, z } from "jazz-tools";
import { AuthAdminError, type AdminUser, type AuthAdminClient } from "../auth-admin.ts";
import type {
  AcceptInviteInput,
  CreateWorkspaceInput,
  InviteToWorkspaceInput,
  RemoveUsersFromWorkspaceInput,
} from "../schemas.ts";
import type { VerifiedToken } from "../../auth/verify.ts";
import { addOrgWorkspaceId, changePendingLists, changeUserLists, withId, withoutId, withoutInvitation } from "./metadata.ts";
import type { WorkerSession } from "./worker-session.ts";

export type ProcedureContext = { auth: VerifiedToken; admin: AuthAdminClient; session: WorkerSession };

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

const sameAddress = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/**
 * The caller's sync account. The app's sign-in keeps its id in the user's own
 * metadata at the authentication service; the backend reads it from there, so a
 * caller cannot name someone else's account.
 */
async function callerAccount(ctx: ProcedureContext, worker: Account) {
  const user = await knownUser(ctx.admin, ctx.auth.userId);
  const accountId = user.unsafeMetadata?.jazzAccountID;
  if (typeof accountId !== "string" || !accountId.startsWith("co_")) {
    refuse("PRECONDITION_FAILED", "Your account is not connected to the sync service yet. Wait a moment and try again.");
  }
  const account = await Account.load(accountId as string, { loadAs: worker });
  if (!account.$isLoaded) {
    refuse("PRECONDITION_FAILED", "Your sync account cannot be found at the sync service. Wait a moment and try again.");
  }
  return { user, account: account as Account };
}

/** Sync accounts of an organisation's members; members who never signed in to the app have none yet. */
async function orgMemberAccounts(admin: AuthAdminClient, orgId: string, worker: Account) {
  const accounts: Account[] = [];
  for (const membership of await admin.organizationMemberships(orgId)) {
    const userId = membership.publicUserData?.userId;
    if (!userId) continue;
    const accountId = (await admin.getUser(userId)).unsafeMetadata?.jazzAccountID;
    if (typeof accountId !== "string" || !accountId.startsWith("co_")) continue;
    const account = await Account.load(accountId, { loadAs: worker });
    if (account.$isLoaded) accounts.push(account as Account);
  }
  return accounts;
}

/** The caller as the authentication service knows them; a token of a deleted user gets no further. */
async function knownUser(admin: AuthAdminClient, userId: string) {
  try {
    return await admin.getUser(userId);
  } catch (error) {
    if (error instanceof AuthAdminError && error.status === 404) refuse("UNAUTHORIZED", "Your account no longer exists. Sign in again.");
    throw error;
  }
}

async function isOrgAdmin(admin: AuthAdminClient, userId: string, orgId: string) {
  await knownUser(admin, userId);
  const memberships = await admin.userOrganizationMemberships(userId);
  return memberships.some((m) => m.organization.id === orgId && m.role === "org:admin");
}

/** Owns = the user of a personal workspace, or an admin of the organisation of a team workspace. */
async function requireOwner(admin: AuthAdminClient, userId: string, ownerId: string) {
  const owns = clerkIdType(ownerId) === "user" ? ownerId === userId : await isOrgAdmin(admin, userId, ownerId);
  if (!owns) refuse("FORBIDDEN", "Only the workspace's owner can manage its members.");
}

// ---- records ----

const notFound = () => refuse("NOT_FOUND", "This workspace cannot be found.");

const loadWorkspace = async (workspaceId: string, worker: Account) => {
  if (!workspaceId.startsWith("co_z")) notFound();
  const workspace = await QuendelWorkspace.load(workspaceId, {
    loadAs: worker,
    resolve: { members: { $each: { $onError: "catch" } }, invitatedEmails: true },
  }).catch(notFound);
  if (!workspace.$isLoaded) notFound();
  const loaded = workspace as Extract<typeof workspace, { $isLoaded: true }>;
  if (loaded.$jazz.owner.myRole() !== "admin") refuse("FORBIDDEN", "This workspace is not administered by this backend.");
  return loaded;
};
type AdminWorkspace = Awaited<ReturnType<typeof loadWorkspace>>;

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
function putMemberRecord(workspace: AdminWorkspace, worker: Account, user: AdminUser, account: Account) {
  const existing = workspace.members[user.id];
  if (existing?.$isLoaded) {
    existing.$jazz.owner.addMember(account, "writer");
    existing.$jazz.applyDiff({ deleted: false, jazzAccountId: account.$jazz.id });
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
  workspace.members.$jazz.set(user.id, member);
}

const synced = async (worker: Account) => {
  try {
    await worker.$jazz.waitForAllCoValuesSync({ timeout: SYNC_WAIT_MS });
  } catch {
    refuse("SERVICE_UNAVAILABLE", "The sync service did not take the change in time. Try again.");
  }
};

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
  const worker = await ctx.session.account();
  const { user, account } = await callerAccount(ctx, worker);

  // The backend is the group's only admin; people write.
  const group = Group.create({ owner: worker });
  group.addMember(account, "writer");
  if (kind === "org") {
    for (const other of await orgMemberAccounts(ctx.admin, input.clerkId, worker)) {
      if (other.$jazz.id !== account.$jazz.id) group.addMember(other, "writer");
    }
  }
  const readOnly = readOnlyFor(group, worker);
  const workspace = QuendelWorkspace.create(
    {
      version: 5,
      deleted: false,
      name: input.name,
      clerkId: input.clerkId,
      members: co.record(z.string(), QuendelWorkspaceMember).create({}, readOnly),
      invitatedEmails: co.list(z.string()).create([], readOnly),
      activityFeed: [],
      notes: [],
      tags: {},
      collections: [],
      quests: [],
      attachments: [],
    },
    group,
  );
  const loaded = await loadWorkspace(workspace.$jazz.id, worker);
  putMemberRecord(loaded, worker, user, account);
  await synced(worker);

  if (kind === "user") {
    await changeUserLists(ctx.admin, callerId, (lists) => ({
      ...lists,
      jazzWorkspaceIds: withId(lists.jazzWorkspaceIds, workspace.$jazz.id),
    }));
  } else {
    await addOrgWorkspaceId(ctx.admin, input.clerkId, workspace.$jazz.id);
  }
  return workspace.$jazz.id;
}

export async function inviteToWorkspace(ctx: ProcedureContext, input: InviteToWorkspaceInput): Promise<void> {
  const worker = await ctx.session.account();
  const workspace = await loadWorkspace(input.workspaceId, worker);
  // The stored owner decides, not the owner id the caller sends.
  await requireOwner(ctx.admin, ctx.auth.userId, workspace.clerkId);
  const inviter = await knownUser(ctx.admin, ctx.auth.userId);
  const emailAddress = input.emailAddress.trim();

  const invitee = await ctx.admin.findUserByEmail(emailAddress);
  const joined = invitee && workspace.members[invitee.id];
  if (joined?.$isLoaded && !joined.deleted) refuse("CONFLICT", `${emailAddress} is already a member of this workspace.`);

  if (!workspace.invitatedEmails.some((address) => sameAddress(address, emailAddress))) {
    workspace.invitatedEmails.$jazz.push(emailAddress);
  }
  await synced(worker);

  const invitation = {
    name: workspace.name,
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
  const workspace = await loadWorkspace(input.workspaceId, worker);
  const { user, account } = await callerAccount(ctx, worker);
  const verified = user.emailAddresses
    .filter((address) => address.verification?.status === "verified")
    .map((address) => address.emailAddress);
  const invited = workspace.invitatedEmails.findIndex((address) => verified.some((own) => sameAddress(own, address)));
  if (invited < 0) refuse("FORBIDDEN", "There is no invitation to this workspace for your email address.");

  workspace.$jazz.owner.addMember(account, "writer");
  putMemberRecord(workspace, worker, user, account);
  const indices = workspace.invitatedEmails.flatMap((address, index) =>
    verified.some((own) => sameAddress(own, address)) ? [index] : [],
  );
  if (indices.length > 0) workspace.invitatedEmails.$jazz.remove(...indices);
  await synced(worker);

  await changeUserLists(ctx.admin, user.id, (lists) => ({
    jazzWorkspaceIds: withId(lists.jazzWorkspaceIds, workspace.$jazz.id),
    jazzWorkspaceInvitations: withoutInvitation(lists.jazzWorkspaceInvitations, workspace.$jazz.id),
  }));
  return workspace.$jazz.id;
}

export async function removeUsersFromWorkspace(ctx: ProcedureContext, input: RemoveUsersFromWorkspaceInput): Promise<void> {
  const worker = await ctx.session.account();
  const workspace = await loadWorkspace(input.workspaceId, worker);
  await requireOwner(ctx.admin, ctx.auth.userId, workspace.clerkId);

  const records = Object.values(workspace.members).filter((m) => m?.$isLoaded);
  const ownerRecord = records.find((m) => m.clerkId === workspace.clerkId);
  const group = workspace.$jazz.owner;
  // Every name is checked before anything changes.
  const removals = input.usersToRemove.map(({ clerkUserId, jazzAccountId }) => {
    if (jazzAccountId === worker.$jazz.id) refuse("BAD_REQUEST", "The backend's own account cannot be removed.");
    if (clerkUserId === workspace.clerkId || jazzAccountId === ownerRecord?.jazzAccountId) {
      refuse("BAD_REQUEST", "The workspace's owner cannot be removed.");
    }
    // The metadata of the person named by the member record changes, never of an id the caller sends.
    const record = records.find((m) => m.jazzAccountId === jazzAccountId);
    return { jazzAccountId, clerkUserId: record?.clerkId ?? null, record };
  });

  for (const { jazzAccountId, record } of removals) {
    const account = await Account.load(jazzAccountId, { loadAs: worker });
    const role = group.getRoleOf(jazzAccountId as never);
    if (account.$isLoaded && role && role !== "revoked") group.removeMember(account as Account);
    if (record) {
      record.$jazz.set("deleted", true);
      if (account.$isLoaded) record.$jazz.owner.removeMember(account as Account);
    }
  }
  await synced(worker);

  for (const { clerkUserId } of removals) {
    if (!clerkUserId) continue;
    await changeUserLists(ctx.admin, clerkUserId, (lists) => ({
      jazzWorkspaceIds: withoutId(lists.jazzWorkspaceIds, workspace.$jazz.id),
      jazzWorkspaceInvitations: withoutInvitation(lists.jazzWorkspaceInvitations, workspace.$jazz.id),
    }));
  }
}
