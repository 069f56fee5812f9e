import { clerkIdType } from "@quendelworth/shared-model";
import { createFileRoute } from "@tanstack/react-router";
import { z } from "zod";
import { useCurrentUser } from "@/state";

export const WorkspaceCreateSearchParamsSchema = z.object({
  name: z.string().optional(),
  clerkId: z.string().optional(),
});

export const Route = createFileRoute("/app/mgmt/workspace-create")({
  validateSearch: (search) => WorkspaceCreateSearchParamsSchema.parse(search),
  component: CreateWorkspacePage,
});

const TITLES = { user: "Create personal workspace", org: "Create team workspace" } as const;

function CreateWorkspacePage() {
  const user = useCurrentUser();
  const { clerkId } = Route.useSearch();
  const kind = clerkIdType(clerkId ?? user.id);
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 p-4">
      <h1 className="text-xl font-bold">{TITLES[kind]}</h1>
    </div>
  );
}
