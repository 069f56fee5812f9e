import { Entry } from "@quendelworth/jazz-schema";
import { useQuery } from "@tanstack/react-query";
import { useSearch } from "@tanstack/react-router";
import type { Editor } from "@tiptap/react";
import { useCallback, type KeyboardEvent, type MutableRefObject } from "react";
import { CoRichTextEditor, type RichTextEditorCoreProps } from "@/components/app-rich-text-editor";
import { FullContentLoading } from "@/components/feedback";
import { cn } from "@/lib/utils";
import { useCoreAppNavActions } from "@/lib/nav-actions";
import { useSyncAccount } from "@/lib/workspace/account";
import { readSearch } from "@/lib/workspace/search-params";
import { useWorkspaceActions } from "@/state";
import { EntrySettingsDropdown } from "./entry-settings";

/** The note's editor under its menu; a click anywhere in it puts the screen's focus on the note. */
export function EntryTextEditor({
  entryId,
  placeholder,
  onKeydown,
  autofocus,
  editorRef,
  className,
}: {
  entryId: string;
  placeholder?: string;
  onKeydown?: (event: KeyboardEvent<HTMLDivElement>) => void;
  autofocus?: RichTextEditorCoreProps["autofocus"];
  editorRef?: MutableRefObject<Editor | null>;
  className?: string;
}) {
  const account = useSyncAccount();
  const actions = useWorkspaceActions();
  const nav = useCoreAppNavActions();
  const { focus } = readSearch(useSearch({ from: "/app/$workspaceId" }));
  const textId = useQuery({
    queryKey: ["entry-text-editor-text-id", entryId],
    enabled: account !== null,
    queryFn: async () => {
      if (!account) throw new Error("User not logged in");
      const entry = await Entry.load(entryId, { loadAs: account, resolve: { text: true } });
      if (!entry.$isLoaded) throw new Error("Entry not found");
      return entry.text.$jazz.id;
    },
    staleTime: "static",
  });
  const uploadFile = useCallback(
    (file: File) => {
      if (!actions) return Promise.reject(new Error("The workspace is still loading. Try again in a moment."));
      return actions.uploadFile({
        cb: (attachment) => void actions.addAttachmentToEntry({ entryId, attachmentId: attachment.$jazz.id }),
      })(file);
    },
    [actions, entryId],
  );
  // the workspace's error boundary shows it
  if (textId.isError) throw textId.error;
  if (!textId.data || !actions) return <FullContentLoading>Loading note...</FullContentLoading>;
  return (
    <div
      role="textbox"
      aria-label="Note"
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
          textId={textId.data}
          label="Note text"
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
