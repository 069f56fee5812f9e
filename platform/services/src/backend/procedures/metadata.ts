import { parseOrgPublicMetadata, parseUserPublicMetadata, type JazzWorkspaceInvitation } from "@quendelworth/shared-model";
import { emailKey } from "../../auth/email.ts";
import type { AuthAdminClient } from "../auth-admin.ts";

type Lists = { jazzWorkspaceIds: string[]; jazzWorkspaceInvitations: JazzWorkspaceInvitation[] };

// Runs the changes of one key one after the other (metadata is read, changed and written back).
const queues = new Map<string, Promise<unknown>>();
export function serialised<T>(key: string, run: () => Promise<T>): Promise<T> {
  const previous = queues.get(key) ?? Promise.resolve();
  const next = previous.catch(() => {}).then(run);
  queues.set(key, next);
  void next.finally(() => {
    if (queues.get(key) === next) queues.delete(key);
  }).catch(() => {});
  return next;
}

/** Changes a user's workspace ids and invitations; other keys stay as they are. */
export function changeUserLists(admin: AuthAdminClient, userId: string, change: (lists: Lists) => Lists) {
  return serialised(`user:${userId}`, async () => {
    const user = await admin.getUser(userId);
    const next = change(parseUserPublicMetadata(user.publicMetadata));
    await admin.updateUserPublicMetadata(userId, next);
  });
}

/** The same for an address that has no account yet; its sign-up takes the lists over. */
export function changePendingLists(admin: AuthAdminClient, emailAddress: string, change: (lists: Lists) => Lists) {
  return serialised(`email:${emailKey(emailAddress)}`, async () => {
    const next = change(parseUserPublicMetadata(await admin.getPendingMetadata(emailAddress)));
    await admin.updatePendingMetadata(emailAddress, next);
  });
}

export function addOrgWorkspaceId(admin: AuthAdminClient, orgId: string, workspaceId: string) {
  return serialised(`org:${orgId}`, async () => {
    const { jazzWorkspaceIds } = parseOrgPublicMetadata((await admin.getOrganization(orgId)).publicMetadata);
    if (jazzWorkspaceIds.includes(workspaceId)) return;
    await admin.updateOrganizationPublicMetadata(orgId, { jazzWorkspaceIds: [...jazzWorkspaceIds, workspaceId] });
  });
}

export const withId = (ids: string[], id: string) => (ids.includes(id) ? ids : [...ids, id]);
export const withoutId = (ids: string[], id: string) => ids.filter((item) => item !== id);
export const withoutInvitation = (invitations: JazzWorkspaceInvitation[], workspaceId: string) =>
  invitations.filter((invitation) => invitation.jazzWorkspaceId !== workspaceId);
