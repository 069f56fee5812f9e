import type { WorkspaceActions } from "@quendelworth/shared-model";
import type { Editor } from "@tiptap/react";
import type { CoRichText } from "jazz-tools";
import { useRef, useState, type ReactNode } from "react";
import { RichTextEditor } from "@/components/app-rich-text-editor";
import { NoteCardRows, useOpenNoteClosing } from "./note-card";
import { Button } from "@/components/ui/button";
import type { DialogKey } from "@/lib/workspace/search-params";

// The body of a collection's or a tag's detail dialog: the description, the related notes (only when there
// are some), and an always open "Danger zone" whose button opens the kind's delete confirmation.

/** A large name field in a dialog's title, written on every keystroke. */
export function ObjectNameInput({ label, value, onChange }: { label: string; value: string; onChange: (value: string) => void }) {
  return (
    <input
      aria-label={label}
      value={value}
      onChange={(event) => onChange(event.target.value)}
      className="min-w-0 flex-1 rounded border border-transparent bg-transparent px-1 text-2xl font-semibold text-inherit outline-none hover:border-input focus:border-input"
    />
  );
}

export function ObjectDetailsBody({
  dialogKey,
  actions,
  content,
  placeholder,
  notes,
  notesHeading,
  deleteLabel,
  renderDelete,
}: {
  dialogKey: DialogKey;
  actions: WorkspaceActions;
  content: CoRichText;
  placeholder: string;
  /** Live note ids, in the order shown. */
  notes: string[];
  /** The heading before the count, e.g. "Related Notes". */
  notesHeading: string;
  deleteLabel: string;
  renderDelete: (open: boolean, setOpen: (open: boolean) => void) => ReactNode;
}) {
  const openNote = useOpenNoteClosing(dialogKey);
  const editorRef = useRef<Editor | null>(null);
  const [deleteOpen, setDeleteOpen] = useState(false);
  return (
    <div className="flex h-full flex-col gap-3 overflow-y-auto pr-1">
      <h3 className="font-semibold">Description</h3>
      <div role="textbox" tabIndex={-1} className="min-h-[100px] rounded-md border p-2" onClick={() => editorRef.current?.commands.focus()}>
        {/* uploads become workspace attachments shown in the text and listed nowhere else */}
        <RichTextEditor
          key={content.$jazz.id}
          value={content}
          uploadFile={actions.uploadFile({ cb: () => {} })}
          placeholder={placeholder}
          autofocus="end"
          editorRef={editorRef}
        />
      </div>
      {notes.length > 0 && (
        <section className="flex flex-col gap-2">
          <h3 className="font-semibold">{`${notesHeading} (${notes.length})`}</h3>
          <NoteCardRows notes={notes} onOpen={openNote} />
        </section>
      )}
      <h3 className="font-semibold text-destructive">Danger zone</h3>
      <div>
        <Button variant="destructive" size="sm" onClick={() => setDeleteOpen(true)}>
          {deleteLabel}
        </Button>
      </div>
      {renderDelete(deleteOpen, setDeleteOpen)}
    </div>
  );
}
