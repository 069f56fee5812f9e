import { createFileRoute } from "@tanstack/react-router";
import { WorkspaceMainScreen } from "@/components/app-ws-layout/workspace-main-screen";

export const Route = createFileRoute("/app/$workspaceId/$entryId/")({ component: MainScreen });

function MainScreen() {
  const { entryId } = Route.useParams();
  return <WorkspaceMainScreen entryId={entryId} />;
}
