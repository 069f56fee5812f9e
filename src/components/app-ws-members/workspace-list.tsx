import { clerkIdType } from "@quendelworth/shared-model";
import { useNavigate } from "@tanstack/react-router";
import { Plus } from "lucide-react";
import { FullContentLoading } from "@/components/feedback";
import { Button } from "@/components/ui/button";
import { logger } from "@/logging";
import { type LoadedUserRoot, useCurrentUser, useLoadedUserRoot } from "@/state";
import { UserWorkspaceInvitations } from "./user-workspace-invitations";
import { WorkspaceDataSync } from "./workspace-data-sync";
import type { WorkspaceInList } from "./members";
import { WorkspaceOnList } from "./workspace-on-list";

type Sections = { mine: WorkspaceInList[]; shared: WorkspaceInList[] };

/**
 * "My Workspaces" and "Shared with me", in list order. Team workspaces are not
 * listed here; a workspace whose owner id is of no known kind is passed over,
 * and a workspace listed twice shows once.
 */
export const workspaceSections = (workspaces: Iterable<WorkspaceInList | null | undefined | { $isLoaded: false }>, userId: string): Sections => {
  const sections: Sections = { mine: [], shared: [] };
  const seen = new Set<string>();
  for (const workspace of workspaces) {
    if (!workspace?.$isLoaded) continue;
    const ws = workspace as WorkspaceInList;
    if (seen.has(ws.$jazz.id)) continue;
    seen.add(ws.$jazz.id);
    let kind: string;
    try {
      kind = clerkIdType(ws.clerkId);
    } catch {
      logger().warn("Workspace with an invalid owner id not listed", { workspaceId: ws.$jazz.id, clerkId: ws.clerkId });
      continue;
    }
    if (kind !== "user") continue;
    (ws.clerkId === userId ? sections.mine : sections.shared).push(ws);
  }
  return sections;
};

export function useUserWorkspaces(userRoot: LoadedUserRoot) {
  const user = useCurrentUser();
  return workspaceSections(userRoot.workspaces as Iterable<WorkspaceInList>, user.id);
}

/** The workspace list page: invitations, the user's workspaces and those shared with them. */
export function WorkspaceSelectPage() {
  const userRoot = useLoadedUserRoot();
  if (!userRoot) return <FullContentLoading>Loading user data...</FullContentLoading>;
  return (
    <div className="flex h-full flex-col gap-2 px-4 py-2">
      <WorkspaceHeader userRoot={userRoot} />
      <WorkspacesContainer userRoot={userRoot} />
    </div>
  );
}

function WorkspaceHeader({ userRoot }: { userRoot: LoadedUserRoot }) {
  return (
    <header className="flex h-8 items-center gap-2">
      <h1 className="text-xl font-bold">Workspaces</h1>
      <WorkspaceDataSync userRoot={userRoot} />
    </header>
  );
}

function WorkspacesContainer({ userRoot }: { userRoot: LoadedUserRoot }) {
  return (
    <div className="flex h-[calc(100%-2.5rem)] flex-col gap-3 overflow-y-auto">
      <UserWorkspaceInvitations userRoot={userRoot} />
      <UserWorkspaces userRoot={userRoot} />
    </div>
  );
}

export function UserWorkspaces({ userRoot }: { userRoot: LoadedUserRoot }) {
  const user = useCurrentUser();
  const navigate = useNavigate();
  const { mine, shared } = useUserWorkspaces(userRoot);
  return (
    <>
      <section className="flex flex-col gap-2">
        <div className="flex items-center justify-between">
          <h2 className="text-md font-semibold">My Workspaces</h2>
          <Button
            variant="outline"
            size="sm"
            onClick={() => void navigate({ to: "/app/mgmt/workspace-create", search: { clerkId: user.id } })}
          >
            <Plus className="h-4 w-4" />
            New workspace
          </Button>
        </div>
        {mine.map((workspace) => (
          <WorkspaceOnList key={workspace.$jazz.id} workspace={workspace} canManage />
        ))}
      </section>
      {shared.length > 0 && (
        <section className="flex flex-col gap-2">
          <h2 className="text-md font-semibold">Shared with me</h2>
          {shared.map((workspace) => (
            <WorkspaceOnList key={workspace.$jazz.id} workspace={workspace} canManage={false} />
          ))}
        </section>
      )}
    </>
  );
}
