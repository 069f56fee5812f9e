import { useUser } from "@quendelworth/auth-client";
import { type JazzWorkspaceInvitation, parseUserPublicMetadata } from "@quendelworth/shared-model";
import { useMutation } from "@tanstack/react-query";
import { Button } from "@/components/ui/button";
import { useSyncAccount } from "@/lib/workspace/account";
import { proveAccountOwner } from "@/lib/workspace/account-binding";
import { loadedIds } from "@/lib/workspace/account-workspaces";
import { loadWorkspace } from "@/lib/workspace/load-workspace";
import { logger } from "@/logging";
import type { LoadedUserRoot } from "@/state";
import { useTRPCClient } from "@/trpc";

/** The section "Workspace invitations": one row per invitation in the user's metadata. */
export function UserWorkspaceInvitations({ userRoot }: { userRoot: LoadedUserRoot }) {
  const { user } = useUser();
  const invitations = parseUserPublicMetadata(user?.publicMetadata).jazzWorkspaceInvitations;
  if (invitations.length === 0) return null;
  return (
    <section className="flex flex-col gap-2">
      <h2 className="text-md font-semibold">Workspace invitations</h2>
      {invitations.map((invitation) => (
        <WorkspaceInvitationOnList
          key={`invitation-${invitation.jazzWorkspaceId}`}
          invitation={invitation}
          userRoot={userRoot}
        />
      ))}
    </section>
  );
}

export function WorkspaceInvitationOnList({
  invitation,
  userRoot,
}: {
  invitation: JazzWorkspaceInvitation;
  userRoot: LoadedUserRoot;
}) {
  const { user } = useUser();
  const account = useSyncAccount();
  const trpc = useTRPCClient();
  const acceptance = useMutation({
    mutationFn: async () => {
      if (account && user) await proveAccountOwner(account, user.id);
      const workspaceId = await trpc.acceptInvite.mutate({ workspaceId: invitation.jazzWorkspaceId });
      if (!account) throw new Error("User Account not found");
      const { result, error } = await loadWorkspace(account)(workspaceId);
      if (result) {
        if (!loadedIds(userRoot.workspaces).includes(workspaceId)) userRoot.workspaces.$jazz.push(result);
      } else {
        logger().error("Failed to load workspace after accepting invite", { error });
      }
      return workspaceId;
    },
    onError: (error) => logger().error("Failed to accept invitation", { error }),
    // The metadata comes back fresh: the row goes once the invitation is no longer listed.
    onSettled: () => user?.reload().catch(() => {}),
  });

  if (!account) return null;
  // "occured" is the product's own spelling of this text; keep it
  if (acceptance.isError) return <p className="text-sm">Error occured while accepting invitation</p>;
  return (
    <div className="flex items-center justify-between rounded-lg border p-4">
      <div>
        <p className="font-semibold">{invitation.name}</p>
        <p className="text-sm text-muted-foreground">
          Invited by <span className="font-medium">{invitation.invitedBy}</span>
        </p>
      </div>
      <Button variant="outline" size="sm" disabled={acceptance.isPending} onClick={() => acceptance.mutate()}>
        {acceptance.isPending ? "Accepting..." : "Accept Invitation"}
      </Button>
    </div>
  );
}
