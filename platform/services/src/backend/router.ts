import { notAvailableYet, procedure, router } from "./trpc.ts";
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
    .mutation(async (): Promise<string> => notAvailableYet("Creating a workspace")),

  /** Joins the workspace of an invitation; answers the id of the workspace joined. */
  acceptInvite: procedure
    .input(AcceptInviteInputSchema)
    .mutation(async (): Promise<string> => notAvailableYet("Accepting an invitation")),

  inviteToWorkspace: procedure
    .input(InviteToWorkspaceInputSchema)
    .mutation(async (): Promise<void> => notAvailableYet("Inviting to a workspace")),

  removeUsersFromWorkspace: procedure
    .input(RemoveUsersFromWorkspaceInputSchema)
    .mutation(async (): Promise<void> => notAvailableYet("Removing members from a workspace")),
});

export type AppRouter = typeof appRouter;
