import { createFileRoute } from "@tanstack/react-router";

export const Route = createFileRoute("/app/$workspaceId/")({ component: WorkspaceLanding });

function WorkspaceLanding() {
  return null;
}
