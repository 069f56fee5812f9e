import { readNote } from "@quendelworth/jazz-schema";
import { formatRelativeTime } from "@quendelworth/utils";
import { useNavigate } from "@tanstack/react-router";
import { useState } from "react";
import { RowsInScroller } from "./virtual-rows";
import { Button } from "@/components/ui/button";
import { closeDialogSearch, type DialogKey, type WorkspaceSearchParams } from "@/lib/workspace/search-params";
import { useCurrentWorkspaceId, useNotePreview, useNoteTimestamps } from "@/state";
import { EntryRelations } from "./entry-relations";

/** Ids of the live notes of a relation list, newest link first (links are appended), each once (two devices may add one link at once). */
export const liveNotesNewestFirst = (entries: Iterable<{ $isLoaded: boolean; $jazz: { id: string }; deleted?: boolean } | null | undefined>) => [
  ...new Set([...entries].flatMap((entry) => (entry?.$isLoaded && !readNote(entry).deleted ? [entry.$jazz.id] : [])).reverse()),
];

/** Opens a note from a detail dialog: to the note's route with the dialog's parameter cleared. */
export function useOpenNoteClosing(key: DialogKey) {
  const workspaceId = useCurrentWorkspaceId();
  const navigate = useNavigate();
  return (entryId: string) =>
    void navigate({
      to: "/app/$workspaceId/$entryId",
      params: { workspaceId, entryId },
      search: (prev: WorkspaceSearchParams) => closeDialogSearch(key)(prev),
    });
}

/** The height of a card with its details hidden and the space below it, until it is measured. */
export const NOTE_CARD_HEIGHT = 104;

/** Cards of notes, one under the other; only those on screen are drawn where the box around them scrolls. */
export function NoteCardRows({ notes, onOpen }: { notes: readonly string[]; onOpen: (entryId: string) => void }) {
  return (
    <RowsInScroller
      keys={notes}
      estimateSize={NOTE_CARD_HEIGHT}
      itemName="note"
      renderRow={(entryId) => <NoteCardRow entryId={entryId} onOpen={onOpen} />}
    />
  );
}

function NoteCardRow({ entryId, onOpen }: { entryId: string; onOpen: (entryId: string) => void }) {
  const [, updatedAt] = useNoteTimestamps(entryId);
  // a card still loading keeps a card's room, so the rows after it are not all drawn meanwhile
  if (updatedAt === null) return <div style={{ height: NOTE_CARD_HEIGHT }} />;
  return (
    <div className="pb-2">
      <DisplaySimpleNote entryId={entryId} onClick={() => onOpen(entryId)} />
    </div>
  );
}

/** A note as a card that opens it; nothing until its title and last change are known, nor for an empty title. */
export function DisplaySimpleNote({ entryId, onClick }: { entryId: string; onClick?: () => void }) {
  const [title, preview] = useNotePreview(entryId);
  const [, updatedAt] = useNoteTimestamps(entryId);
  const workspaceId = useCurrentWorkspaceId();
  const navigate = useNavigate();
  const [details, setDetails] = useState(false);
  if (!title || updatedAt === null) return null;
  const open = () =>
    void navigate({ to: "/app/$workspaceId/$entryId", params: { workspaceId, entryId }, search: (prev: object) => prev as never });
  return (
    <div
      role="link"
      tabIndex={0}
      data-note-card={entryId}
      className="flex cursor-pointer flex-col gap-1 rounded-md border bg-background p-2 text-left hover:bg-accent"
      onClick={() => {
        open();
        onClick?.();
      }}
      onKeyDown={(event) => {
        if (event.key !== "Enter" || event.target !== event.currentTarget) return;
        onClick?.();
        open();
      }}
    >
      <div className="flex items-center justify-between gap-2">
        <span className="truncate text-sm font-medium">{title}</span>
        <span className="shrink-0 text-xs text-muted-foreground">{formatRelativeTime(new Date(updatedAt))}</span>
      </div>
      {preview && <div className="line-clamp-2 text-xs text-muted-foreground">{preview}</div>}
      <div>
        <Button
          variant="ghost"
          size="xs"
          onClick={(event) => {
            event.stopPropagation();
            setDetails((shown) => !shown);
          }}
          onKeyDown={(event) => event.stopPropagation()}
        >
          {details ? "Hide Details" : "Show Details"}
        </Button>
      </div>
      {details && (
        // the relations' own clicks neither open the note nor reach the card
        <div onClick={(event) => event.stopPropagation()} onKeyDown={(event) => event.stopPropagation()}>
          <EntryRelations entryId={entryId} />
        </div>
      )}
    </div>
  );
}
