import { createFileRoute } from "@tanstack/react-router";

export const Route = createFileRoute("/app/mgmt/workspace-select")({ component: WorkspaceSelect });

function WorkspaceSelect() {
  return (
    <div className="flex h-full flex-col gap-3 p-4">
      <h1 className="text-xl font-bold">Workspaces</h1>
    </div>
  );
}
