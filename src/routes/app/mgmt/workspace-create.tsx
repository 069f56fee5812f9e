import { createFileRoute } from "@tanstack/react-router";
import { CreateWorkspacePage } from "@/components/app-ws-create/create-workspace";
import { WorkspaceCreateSearchParamsSchema } from "@/components/app-ws-create/workspace-form";

export const Route = createFileRoute("/app/mgmt/workspace-create")({
  validateSearch: (search) => WorkspaceCreateSearchParamsSchema.parse(search),
  component: CreateWorkspaceRoute,
});

function CreateWorkspaceRoute() {
  return <CreateWorkspacePage search={Route.useSearch()} />;
}
