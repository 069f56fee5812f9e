import { createFileRoute, Outlet } from "@tanstack/react-router";
import { z } from "zod";

/** The workspace screen's layout and open dialogs; readers apply the defaults. */
export const WorkspaceSearchParamsSchema = z.object({
  mode: z.enum(["journal", "focus"]).optional(),
  focus: z.enum(["note", "chat"]).optional(),
  menu: z.enum(["mounted", "hidden", "sheet"]).optional(),
  menuTab: z.enum(["notes", "collections", "todos"]).optional(),
  chatId: z.string().optional(),
  searchModal: z.enum(["search", "open"]).optional(),
  questId: z.string().optional(),
  tagId: z.string().optional(),
  collectionId: z.string().optional(),
  memberId: z.string().optional(),
});
export type WorkspaceSearchParams = z.infer<typeof WorkspaceSearchParamsSchema>;

export const Route = createFileRoute("/app/$workspaceId")({
  validateSearch: (search) => WorkspaceSearchParamsSchema.parse(search),
  component: WorkspaceFrame,
});

function WorkspaceFrame() {
  const { workspaceId } = Route.useParams();
  return (
    <div className="flex h-full flex-col" data-workspace-id={workspaceId}>
      <p className="p-2 text-xs text-muted-foreground">{workspaceId}</p>
      <Outlet />
    </div>
  );
}
