import { workspaceItems } from "@quendelworth/shared-model";
import { QuendelWorkspace, readNote } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import { useMemo, useState, type ReactNode } from "react";
import { ObjectSelector, sameRecords, type SelectorEntry } from "./object-selector";
import { Badge } from "@/components/ui/badge";
import { NOTE_PREVIEW_HEAD, previewFromHead, useCurrentWorkspaceId } from "@/state";

type NoteTitle = { id: string; title: string };

/**
 * The workspace's live notes with a title, newest first, while `open`; null while they load or when
 * closed. A title needs the note's text, so the texts load only while the picker is open.
 */
function useNoteTitles(open: boolean): NoteTitle[] | null {
  const workspaceId = useCurrentWorkspaceId();
  return useCoState(QuendelWorkspace, open ? workspaceId : undefined, {
    resolve: { notes: { $each: { text: true, $onError: "catch" } } },
    select: (workspace) => {
      if (!workspace.$isLoaded) return null;
      return workspaceItems(workspace, [...workspace.notes]).flatMap((note) => {
        if (!note?.$isLoaded || readNote(note).deleted) return [];
        const [title] = previewFromHead(note.text.toString().slice(0, NOTE_PREVIEW_HEAD));
        return title ? [{ id: note.$jazz.id, title }] : [];
      });
    },
    equalityFn: sameRecords,
  });
}

/** The note picker; it only reports picks, the caller links or unlinks. */
export function NoteSelector({
  onSelect,
  selectedNotes,
  children,
}: {
  onSelect: (noteId: string) => void;
  selectedNotes: readonly string[];
  children: ReactNode;
}) {
  const [open, setOpen] = useState(false);
  const notes = useNoteTitles(open);
  const entries = useMemo(
    (): SelectorEntry[] =>
      notes?.map(({ id, title }) => ({
        id,
        keywords: [title],
        content: (
          <Badge variant="outline" className="max-w-full">
            <span className="truncate">{title}</span>
          </Badge>
        ),
      })) ?? [],
    [notes],
  );
  return (
    <ObjectSelector
      entries={entries}
      selected={selectedNotes}
      onSelect={onSelect}
      onOpenChange={setOpen}
      placeholder="Search notes..."
      itemName="note"
      emptyText={notes ? "No notes found" : "Loading notes..."}
      className="[&_[cmdk-list]]:h-[15rem]"
    >
      {children}
    </ObjectSelector>
  );
}
