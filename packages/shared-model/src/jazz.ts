import { z } from "zod";

export const JazzWorkspaceInvitationSchema = z
  .object({
    name: z.string(),
    jazzWorkspaceId: z.string(),
    invitedBy: z.string(),
  })
  .passthrough();
export type JazzWorkspaceInvitation = z.infer<typeof JazzWorkspaceInvitationSchema>;

/** A list of which every entry that fits `item` is kept, in order, and every other one is left out; no list reads empty. */
const goodEntries = <T extends z.ZodType>(item: T) =>
  z
    .array(z.unknown())
    .catch([])
    .transform((entries) => entries.flatMap((entry) => {
      const parsed = item.safeParse(entry);
      return parsed.success ? [parsed.data as z.output<T>] : [];
    }));

const WorkspaceIdsSchema = goodEntries(z.string());
const InvitationsSchema = goodEntries(JazzWorkspaceInvitationSchema);

export const UserPublicMetadataSchema = z.object({
  jazzWorkspaceIds: WorkspaceIdsSchema.default([]),
  jazzWorkspaceInvitations: InvitationsSchema.default([]),
});
export type UserPublicMetadata = z.infer<typeof UserPublicMetadataSchema>;

export const OrgPublicMetadataSchema = z.object({
  jazzWorkspaceIds: WorkspaceIdsSchema.default([]),
});
export type OrgPublicMetadata = z.infer<typeof OrgPublicMetadataSchema>;

const asObject = (metadata: unknown) =>
  typeof metadata === "object" && metadata !== null && !Array.isArray(metadata) ? metadata : {};

/** Workspace ids and pending invitations of a user; an entry that does not match is left out. */
export const parseUserPublicMetadata = (metadata: unknown): UserPublicMetadata =>
  UserPublicMetadataSchema.parse(asObject(metadata));

/** Workspace ids of an organisation; absent or bad metadata reads empty. */
export const parseOrgPublicMetadata = (metadata?: unknown): OrgPublicMetadata =>
  OrgPublicMetadataSchema.parse(asObject(metadata));

/** Where the backend keeps a workspace's worker-account credentials. */
export const jazzCredentialsKey = (workspaceId: string) => `jazzcredentials:${workspaceId}`;

export const JazzWorkerCredentialsSchema = z.object({
  accountID: z.string(),
  accountSecret: z.string(),
});
export type JazzWorkerCredentials = z.infer<typeof JazzWorkerCredentialsSchema>;
