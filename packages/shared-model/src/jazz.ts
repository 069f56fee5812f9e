import { z } from "zod";

export const JazzWorkspaceInvitationSchema = z
  .object({
    name: z.string(),
    jazzWorkspaceId: z.string(),
    invitedBy: z.string(),
  })
  .passthrough();
export type JazzWorkspaceInvitation = z.infer<typeof JazzWorkspaceInvitationSchema>;

const WorkspaceIdsSchema = z.array(z.string());
const InvitationsSchema = z.array(JazzWorkspaceInvitationSchema);

export const UserPublicMetadataSchema = z.object({
  jazzWorkspaceIds: WorkspaceIdsSchema.catch([]).default([]),
  jazzWorkspaceInvitations: InvitationsSchema.catch([]).default([]),
});
export type UserPublicMetadata = z.infer<typeof UserPublicMetadataSchema>;

export const OrgPublicMetadataSchema = z.object({
  jazzWorkspaceIds: WorkspaceIdsSchema.catch([]).default([]),
});
export type OrgPublicMetadata = z.infer<typeof OrgPublicMetadataSchema>;

const asObject = (metadata: unknown) =>
  typeof metadata === "object" && metadata !== null && !Array.isArray(metadata) ? metadata : {};

/** Workspace ids and pending invitations of a user; a list that does not match reads empty. */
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
