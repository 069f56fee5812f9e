import { createFileRoute } from "@tanstack/react-router";

export const Route = createFileRoute("/app/$workspaceId/$entryId/")({ component: WorkspaceMainScreen });

function WorkspaceMainScreen() {
  const { entryId } = Route.useParams();
  return <div className="p-2" data-entry-id={entryId} />;
}
