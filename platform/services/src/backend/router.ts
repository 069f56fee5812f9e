import { procedure, router } from "./trpc.ts";
import { acceptInvite, createWorkspace, inviteToWorkspace, removeUsersFromWorkspace } from "./procedures/workspaces.ts";
import {
  AcceptInviteInputSchema,
  CreateWorkspaceInputSchema,
  InviteToWorkspaceInputSchema,
  RemoveUsersFromWorkspaceInputSchema,
} from "./schemas.ts";

/** The backend's procedures; the app imports only the type `AppRouter`. */
export const appRouter = router({
  /** Creates a workspace owned by `clerkId`; answers the new workspace's id. */
  createWorkspace: procedure
    .input(CreateWorkspaceInputSchema)
    .mutation(({ ctx, input }): Promise<string> => createWorkspace(ctx, input)),

  /** Joins the workspace of an invitation; answers the id of the workspace joined. */
  acceptInvite: procedure
    .input(AcceptInviteInputSchema)
    .mutation(({ ctx, input }): Promise<string> => acceptInvite(ctx, input)),

  inviteToWorkspace: procedure
    .input(InviteToWorkspaceInputSchema)
    .mutation(({ ctx, input }): Promise<void> => inviteToWorkspace(ctx, input)),

  removeUsersFromWorkspace: procedure
    .input(RemoveUsersFromWorkspaceInputSchema)
    .mutation(({ ctx, input }): Promise<void> => removeUsersFromWorkspace(ctx, input)),
});

export type AppRouter = typeof appRouter;
