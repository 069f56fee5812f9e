import { createFileRoute } from "@tanstack/react-router";
import { WorkspaceSelectPage } from "@/components/app-ws-members/workspace-list";

export const Route = createFileRoute("/app/mgmt/workspace-select")({ component: WorkspaceSelectPage });
