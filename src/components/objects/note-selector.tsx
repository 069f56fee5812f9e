import { QuendelWorkspace } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import { useMemo, type ReactNode } from "react";
import { ObjectSelector, sameRecords, type SelectorEntry } from "./object-selector";
import { Badge } from "@/components/ui/badge";
import { NOTE_PREVIEW_HEAD, previewFromHead, useCurrentWorkspaceId } from "@/state";

type NoteTitle = { id: string; title: string };

/** The workspace's live notes with a title, newest first; null while they load. */
function useNoteTitles(): NoteTitle[] | null {
  const workspaceId = useCurrentWorkspaceId();
  return useCoState(QuendelWorkspace, workspaceId, {
    resolve: { notes: { $each: { text: true, $onError: "catch" } } },
    select: (workspace) => {
      if (!workspace.$isLoaded) return null;
      return [...workspace.notes].flatMap((note) => {
        if (!note?.$isLoaded || note.deleted) return [];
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
  const notes = useNoteTitles();
  const entries = useMemo(
    (): SelectorEntry[] | null =>
      notes?.map(({ id, title }) => ({
        id,
        keywords: [title],
        content: (
          <Badge variant="outline" className="max-w-full">
            <span className="truncate">{title}</span>
          </Badge>
        ),
      })) ?? null,
    [notes],
  );
  return (
    <ObjectSelector entries={entries} selected={selectedNotes} onSelect={onSelect} placeholder="Search notes..." emptyText="No notes found" className="[&_[cmdk-list]]:h-[15rem]">
      {children}
    </ObjectSelector>
  );
}
