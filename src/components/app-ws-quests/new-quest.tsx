import { AttachmentList, QuendelWorkspace } from "@quendelworth/jazz-schema";
import { shortcutMatchesKeyboardEvent } from "@quendelworth/utils";
import type { Editor } from "@tiptap/react";
import { co } from "jazz-tools";
import { useCoState } from "jazz-tools/react";
import { useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { RichTextEditor } from "@/components/app-rich-text-editor";
import { ShortcutStringDisplay } from "@/components/gen-keyboard-shortcuts";
import { OWN_ESCAPE } from "@/components/objects/object-detail-dialog";
import { Button } from "@/components/ui/button";
import { APP_OS } from "@/hotkeys";
import { reportErrorToUser } from "@/logging";
import { useCurrentWorkspaceId, useWorkspaceActions } from "@/state";

const CREATE_SHORTCUT = "cmdorctrl+enter";
const isCreateKey = shortcutMatchesKeyboardEvent(APP_OS)(CREATE_SHORTCUT);
const isCancelKey = shortcutMatchesKeyboardEvent(APP_OS)("esc");

type Pending = { text: co.loaded<ReturnType<typeof co.richText>>; attachments: co.loaded<typeof AttachmentList> };

/** A heading with the button that opens and closes a new-item editor below it; creating or cancelling closes it. */
export function NewQuestToggle({
  heading,
  label,
  parentQuestId,
  size,
}: {
  heading: ReactNode;
  label: string;
  parentQuestId?: string;
  size: "sm" | "xs";
}) {
  const [open, setOpen] = useState(false);
  const close = () => setOpen(false);
  return (
    <>
      <div className="flex items-center justify-between">
        {heading}
        <Button variant="outline" size={size} onClick={() => setOpen((shown) => !shown)}>
          {open ? "Cancel" : label}
        </Button>
      </div>
      {open && <NewQuest parentQuestId={parentQuestId} onCreate={close} onCancel={close} />}
    </>
  );
}

/** The editor of a new todo item; creates under `parentQuestId` when one is given. */
export function NewQuest({
  parentQuestId,
  onCreate,
  onCancel,
}: {
  parentQuestId?: string | null;
  onCreate: (questId: string) => void;
  onCancel: () => void;
}) {
  const workspaceId = useCurrentWorkspaceId();
  const owner = useCoState(QuendelWorkspace, workspaceId, {
    select: (workspace) => (workspace.$isLoaded ? workspace.$jazz.owner : null),
  });
  const actions = useWorkspaceActions();
  if (!owner || !actions) return null;
  return <NewQuestEditor owner={owner} actions={actions} parentQuestId={parentQuestId ?? undefined} onCreate={onCreate} onCancel={onCancel} />;
}

function NewQuestEditor({
  owner,
  actions,
  parentQuestId,
  onCreate,
  onCancel,
}: {
  owner: Pending["text"]["$jazz"]["owner"];
  actions: NonNullable<ReturnType<typeof useWorkspaceActions>>;
  parentQuestId: string | undefined;
  onCreate: (questId: string) => void;
  onCancel: () => void;
}) {
  const fresh = (): Pending => ({ text: co.richText().create("", owner), attachments: AttachmentList.create([], owner) });
  const [pending, setPending] = useState(fresh);
  const editorRef = useRef<Editor | null>(null);
  // One creation at a time: its pending text and list must not go to a second item.
  const creating = useRef(false);

  const create = async () => {
    if (creating.current) return;
    creating.current = true;
    try {
      const questId = await actions.newQuest({ content: pending.text, attachments: pending.attachments, parentQuestId });
      setPending(fresh());
      onCreate(questId);
    } catch (error) {
      reportErrorToUser("Failed to create Todo Item")(error);
    } finally {
      creating.current = false;
    }
  };

  const cancel = () => {
    pending.text.$jazz.applyDiff("");
    if (pending.attachments.length > 0) pending.attachments.$jazz.remove(() => true);
    onCancel();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (isCreateKey(event)) void create();
    if (isCancelKey(event)) cancel();
  };

  return (
    <div
      role="textbox"
      tabIndex={0}
      {...{ [OWN_ESCAPE]: "" }}
      className="relative rounded-md border p-2 pb-10 text-sm"
      onClick={() => editorRef.current?.commands.focus()}
      onKeyDown={onKeyDown}
    >
      <RichTextEditor
        key={pending.text.$jazz.id}
        value={pending.text}
        uploadFile={actions.uploadFile({ cb: (attachment) => pending.attachments.$jazz.push(attachment) })}
        placeholder="I need to..."
        autofocus="end"
        editorRef={editorRef}
        className="min-h-12"
      />
      <Button
        size="xs"
        className="absolute bottom-2 right-2"
        onClick={(event) => {
          event.stopPropagation();
          void create();
        }}
      >
        Create <ShortcutStringDisplay shortcutStr={CREATE_SHORTCUT} />
      </Button>
    </div>
  );
}
