import { createFileRoute } from "@tanstack/react-router";
import { WorkspaceLanding } from "@/components/app-ws-frame/workspace-landing";

export const Route = createFileRoute("/app/$workspaceId/")({ component: WorkspaceLandingRoute });

function WorkspaceLandingRoute() {
  return <WorkspaceLanding workspaceId={Route.useParams().workspaceId} />;
}
