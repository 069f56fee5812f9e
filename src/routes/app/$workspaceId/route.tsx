import { createFileRoute, Outlet } from "@tanstack/react-router";
import { WorkspaceFrame } from "@/components/app-ws-frame/workspace-frame";
import { WorkspaceMounts } from "@/components/app-ws-frame/workspace-mounts";
import { WorkspaceSearchParamsSchema } from "@/lib/workspace/search-params";

export { WorkspaceSearchParamsSchema, type WorkspaceSearchParams } from "@/lib/workspace/search-params";

export const Route = createFileRoute("/app/$workspaceId")({
  validateSearch: (search) => WorkspaceSearchParamsSchema.parse(search),
  component: WorkspaceRoute,
});

function WorkspaceRoute() {
  const { workspaceId } = Route.useParams();
  return (
    <WorkspaceFrame workspaceId={workspaceId}>
      <Outlet />
      <WorkspaceMounts />
    </WorkspaceFrame>
  );
}
