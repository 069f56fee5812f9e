import { useSearch } from "@tanstack/react-router";
import type { Editor } from "@tiptap/react";
import { useCallback, type KeyboardEvent, type MutableRefObject } from "react";
import { CoRichTextEditor, type RichTextEditorCoreProps } from "@/components/app-rich-text-editor";
import { cn } from "@/lib/utils";
import { useCoreAppNavActions } from "@/lib/nav-actions";
import { useStartMark } from "@/lib/start-marks";
import { readSearch } from "@/lib/workspace/search-params";
import { useWorkspaceActions } from "@/state";
import { EntrySettingsDropdown } from "./entry-settings";

/**
 * The note's editor under its menu; a click anywhere in it puts the screen's focus on the note.
 * `textId` is the note's text, which the caller has loaded.
 */
export function EntryTextEditor({
  entryId,
  textId,
  placeholder,
  onKeydown,
  autofocus,
  editorRef,
  className,
}: {
  entryId: string;
  textId: string;
  placeholder?: string;
  onKeydown?: (event: KeyboardEvent<HTMLDivElement>) => void;
  autofocus?: RichTextEditorCoreProps["autofocus"];
  editorRef?: MutableRefObject<Editor | null>;
  className?: string;
}) {
  const actions = useWorkspaceActions();
  const nav = useCoreAppNavActions();
  const { focus } = readSearch(useSearch({ from: "/app/$workspaceId" }));
  const uploadFile = useCallback(
    (file: File) => {
      if (!actions) return Promise.reject(new Error("The workspace is still loading. Try again in a moment."));
      return actions.uploadFile({
        cb: (attachment) => void actions.addAttachmentToEntry({ entryId, attachmentId: attachment.$jazz.id }),
      })(file);
    },
    [actions, entryId],
  );
  useStartMark("workspace-actions", !!actions);
  useStartMark("note-editor");
  return (
    <div
      role="textbox"
      tabIndex={-1}
      data-entry-id={entryId}
      className={cn("flex h-full min-h-0 flex-col", className)}
      onClick={() => focus !== "note" && nav.focusNote()}
      onKeyDown={onKeydown}
    >
      <div className="flex h-8 shrink-0 items-center justify-end px-2">
        <EntrySettingsDropdown entryId={entryId} />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-4" data-testid="note-scroll">
        <CoRichTextEditor
          key={`EntryDisplay-${entryId}`}
          textId={textId}
          placeholder={placeholder}
          autofocus={autofocus}
          editorRef={editorRef}
          className="h-full"
          uploadFile={uploadFile}
        />
      </div>
    </div>
  );
}
