import { Entry } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import { useCallback } from "react";
import { FullContentLoading } from "@/components/feedback";
import { CoRichTextEditor } from "@/components/app-rich-text-editor";
import { useWorkspaceActions } from "@/state";

/** The open note's editor, with files attached to the note as they are dropped in. */
export function NotePane({ entryId }: { entryId: string }) {
  const actions = useWorkspaceActions();
  const textId = useCoState(Entry, entryId, {
    resolve: { text: true },
    select: (entry) => (entry.$isLoaded ? entry.text.$jazz.id : null),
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
  if (!textId) return <FullContentLoading>Loading note...</FullContentLoading>;
  return (
    <div className="h-full w-full px-4">
      <CoRichTextEditor key={textId} textId={textId} placeholder="Write anything..." uploadFile={uploadFile} />
    </div>
  );
}
