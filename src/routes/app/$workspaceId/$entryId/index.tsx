import { createFileRoute } from "@tanstack/react-router";
import { NotePane } from "@/components/app-ws-frame/note-pane";

export const Route = createFileRoute("/app/$workspaceId/$entryId/")({ component: WorkspaceMainScreen });

function WorkspaceMainScreen() {
  const { entryId } = Route.useParams();
  return <NotePane entryId={entryId} />;
}
