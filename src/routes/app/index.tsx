import { displayNameForUser, parseUserPublicMetadata } from "@quendelworth/shared-model";
import { createFileRoute, Navigate } from "@tanstack/react-router";
import { useCurrentUser, useLatestSelectedWorkspace } from "@/state";

export const Route = createFileRoute("/app/")({ component: WorkspaceLanding });

/** Sends the user to the stored workspace, the workspace list or the creation of a personal workspace. */
function WorkspaceLanding() {
  const user = useCurrentUser();
  const [storedWorkspaceId] = useLatestSelectedWorkspace();
  const { jazzWorkspaceIds } = parseUserPublicMetadata(user.publicMetadata);
  if (storedWorkspaceId && jazzWorkspaceIds.includes(storedWorkspaceId)) {
    return <Navigate to="/app/$workspaceId" params={{ workspaceId: storedWorkspaceId }} replace />;
  }
  if (jazzWorkspaceIds.length > 0) return <Navigate to="/app/mgmt/workspace-select" replace />;
  return (
    <Navigate
      to="/app/mgmt/workspace-create"
      search={{ clerkId: user.id, name: `${displayNameForUser(user)} - personal` }}
      replace
    />
  );
}
