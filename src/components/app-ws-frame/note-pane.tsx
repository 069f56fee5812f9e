import { Entry, QuendelWorkspace, readNote } from "@quendelworth/jazz-schema";
import { ownerGroupOf } from "@quendelworth/shared-model";
import { Link } from "@tanstack/react-router";
import { useCoState } from "jazz-tools/react";
import { FullContentLoading } from "@/components/feedback";
import { EntryTextEditor } from "@/components/app-ws-notes";
import { EntryDetailsContainer } from "@/components/objects/entry-relations";
import { useCurrentWorkspaceId, useNotePreview } from "@/state";

/** How many of the workspace's other notes the unreadable note offers. */
const OFFERED_NOTES = 8;

type NoteText = { textId: string; owner: string | null } | "loading" | "unreadable" | "deleted";

/** The open note's editor with its menu (it scrolls), and below it the note's relations. */
export function NotePane({ entryId }: { entryId: string }) {
  const text = useCoState(Entry, entryId, {
    resolve: { text: true },
    select: (entry): NoteText => {
      // a deleted note is never edited: what is typed there would show in no list
      if (entry.$isLoaded) return readNote(entry).deleted ? "deleted" : { textId: entry.text.$jazz.id, owner: ownerGroupOf(entry) };
      return entry.$jazz.loadingState === "loading" ? "loading" : "unreadable";
    },
    equalityFn: (a, b) => (typeof a === "string" || typeof b === "string" ? a === b : a.textId === b.textId && a.owner === b.owner),
  });
  // a note filed in the workspace under another group is not the workspace's
  const group = useCoState(QuendelWorkspace, useCurrentWorkspaceId(), { select: (w) => (w.$isLoaded ? ownerGroupOf(w) : null) });
  if (text === "loading" || (typeof text === "object" && group === null)) return <FullContentLoading>Loading note...</FullContentLoading>;
  if (typeof text === "object" && text.owner !== group) return <UnreadableNote entryId={entryId} deleted={false} />;
  if (text === "unreadable" || text === "deleted") return <UnreadableNote entryId={entryId} deleted={text === "deleted"} />;
  return (
    <div className="flex h-full w-full flex-col bg-background">
      <EntryTextEditor entryId={entryId} placeholder="Write anything..." onKeydown={() => {}} className="min-h-0 flex-1" />
      <EntryDetailsContainer entryId={entryId} />
    </div>
  );
}

/** A note that is deleted, gone or not shared with this person: says so and offers the workspace's other notes. */
function UnreadableNote({ entryId, deleted }: { entryId: string; deleted: boolean }) {
  const workspaceId = useCurrentWorkspaceId();
  const noteIds = useCoState(QuendelWorkspace, workspaceId, {
    resolve: { notes: true },
    select: (workspace) =>
      workspace.$isLoaded
        ? workspace.notes.flatMap((note) => (note && note.$jazz.id !== entryId ? [note.$jazz.id] : []))
        : [],
    equalityFn: (a, b) => a.length === b.length && a.every((id, i) => id === b[i]),
  });
  return (
    <div className="flex h-full w-full flex-col items-center justify-center gap-4 overflow-y-auto bg-background p-6 text-center">
      <h1 className="text-xl font-semibold">{deleted ? "This note was deleted" : "This note could not be loaded"}</h1>
      <p className="max-w-md text-muted-foreground">
        {deleted ? "Open another note of this workspace:" : "It may have been deleted, or it is not shared with you. Open another note of this workspace:"}
      </p>
      <ul className="flex w-full max-w-md flex-col gap-1" aria-label="Other notes">
        {noteIds.slice(0, OFFERED_NOTES).map((noteId) => (
          <OtherNote key={noteId} workspaceId={workspaceId} noteId={noteId} />
        ))}
      </ul>
    </div>
  );
}

function OtherNote({ workspaceId, noteId }: { workspaceId: string; noteId: string }) {
  const [title] = useNotePreview(noteId);
  if (!title) return null;
  return (
    <li>
      <Link
        to="/app/$workspaceId/$entryId"
        params={{ workspaceId, entryId: noteId }}
        search={((previous: Record<string, unknown>) => previous) as never}
        className="block truncate rounded px-3 py-1.5 text-left hover:bg-accent"
      >
        {title}
      </Link>
    </li>
  );
}
