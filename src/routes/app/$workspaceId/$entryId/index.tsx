import { createFileRoute, useSearch } from "@tanstack/react-router";
import { NotePane } from "@/components/app-ws-frame/note-pane";
import { NotesCollectionsContainer } from "@/components/app-ws-collections";
import { NotesQuestsContainer } from "@/components/app-ws-quests";
import { readSearch } from "@/lib/workspace/search-params";

export const Route = createFileRoute("/app/$workspaceId/$entryId/")({ component: WorkspaceMainScreen });

function WorkspaceMainScreen() {
  const { entryId } = Route.useParams();
  const { menu, menuTab } = readSearch(useSearch({ from: "/app/$workspaceId" }));
  return (
    <div className="flex h-full w-full">
      {/* the side menu's todo tab until the full side menu takes its place */}
      {menu !== "hidden" && menuTab === "todos" && (
        <aside className="h-full w-80 shrink-0 border-r">
          <NotesQuestsContainer />
        </aside>
      )}
      {menu !== "hidden" && menuTab === "collections" && (
        <aside className="h-full w-80 shrink-0 border-r">
          <NotesCollectionsContainer />
        </aside>
      )}
      <div className="min-w-0 flex-1">
        <NotePane entryId={entryId} />
      </div>
    </div>
  );
}
