import { CoRichTextSync, getRichEditorExtensions, Placeholder } from "@quendelworth/shared-tiptap";
import type { FocusPosition } from "@tiptap/core";
import { EditorContent, useEditor, type Editor } from "@tiptap/react";
import { co, type CoRichText } from "jazz-tools";
import { useCoState } from "jazz-tools/react";
import { useEffect, useLayoutEffect, useMemo, useRef, type MutableRefObject } from "react";
import { WEB_APP_URL } from "@/env";
import { currentWindowLabel, isDesktop, listenWindowEvent } from "@/lib/desktop";
import { cn } from "@/lib/utils";
import { logger, reportErrorToUser } from "@/logging";
import { DisplyFile } from "./file-display";
import { LinkRenderer } from "./link-renderer";
import "./rich-text-editor.css";

export type RichTextEditorCoreProps = {
  /** Creates the attachment for a file and resolves to its record id. */
  uploadFile: (file: File) => Promise<string>;
  placeholder?: string;
  /** The editable text's accessible name; "Text" when none is given. */
  label?: string;
  className?: string;
  /** Where the caret goes when the editor is created; also takes the focus back on each window focus. */
  autofocus?: FocusPosition;
  editorRef?: MutableRefObject<Editor | null>;
  readonly?: boolean;
};

/** Handed to link renderers in place of a missing address: the product's home page. */
const HOME_URL = new URL(WEB_APP_URL).origin;

export const EDITOR_CLASSES = "prose-sm dark:prose-invert h-full w-full focus:outline-none break-words";

const RichText = co.richText();

/** Calls `onFocus` on each focus of this page's window; resolves to the unlisten call. */
function listenWindowFocus(onFocus: () => void): Promise<() => unknown> {
  const label = currentWindowLabel();
  if (isDesktop() && label) return listenWindowEvent("desktop://focus", label, onFocus);
  window.addEventListener("focus", onFocus);
  return Promise.resolve(() => window.removeEventListener("focus", onFocus));
}

const focuses = (autofocus: FocusPosition | undefined): autofocus is Exclude<FocusPosition, false | null> =>
  autofocus !== undefined && autofocus !== null && autofocus !== false;

/** Re-focuses the editor (the caret where it was) whenever the window gains focus. */
function useRefocusOnWindowFocus(editor: Editor | null, autofocus: FocusPosition | undefined) {
  useEffect(() => {
    if (!editor || !focuses(autofocus)) return;
    const listening = listenWindowFocus(() => {
      if (!editor.isDestroyed) editor.commands.focus();
    });
    return () => {
      listening
        .then((unlisten) => unlisten())
        .catch((error: unknown) => logger().error("Failure in focus listen unsubscribe", { error }));
    };
  }, [editor, autofocus]);
}

/**
 * Puts the caret where `autofocus` says as the editor is added to the page, before the browser handles
 * another key: keys typed straight after the press or shortcut that opened it land in it, not in what
 * had the focus before (the editor framework's own autofocus waits a timer and a frame).
 */
function useFocusOnMount(editor: Editor | null, autofocus: FocusPosition | undefined) {
  useLayoutEffect(() => {
    if (!editor || editor.isDestroyed || !focuses(autofocus)) return;
    editor.commands.focus(autofocus);
    editor.view.focus();
    // once, for the editor as it is created
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editor]);
}

/** The editor of one loaded collaborative rich text. */
export function RichTextEditor({
  value,
  uploadFile,
  placeholder,
  label,
  className,
  autofocus,
  editorRef,
  readonly,
}: RichTextEditorCoreProps & { value: CoRichText }) {
  // the extensions live as long as the editor; uploads always go to the latest callback
  const uploadRef = useRef(uploadFile);
  uploadRef.current = uploadFile;
  const extensions = useMemo(
    () => [
      ...getRichEditorExtensions({
        fileUpload: {
          uploadFile: (file) => uploadRef.current(file),
          fileDisplay: DisplyFile,
          onFileUploadKey: () => logger().debug("File upload key pressed"),
          onUploadError: (error) => reportErrorToUser("The file could not be uploaded. Check your connection and try again.")(error),
        },
        link: { linkRenderer: LinkRenderer, homeUrl: HOME_URL },
      }),
      ...(placeholder ? [Placeholder.configure({ placeholder })] : []),
      CoRichTextSync.configure({ coRichText: value }),
    ],
    // the editor is built once per text; its host keys it by the text
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [value.$jazz.id],
  );

  const editor = useEditor(
    {
      extensions,
      editable: !readonly,
      immediatelyRender: true,
      editorProps: { attributes: { class: cn(EDITOR_CLASSES, className), "aria-label": label ?? "Text" } },
    },
    [extensions],
  );

  useEffect(() => {
    editor?.setEditable(!readonly);
  }, [editor, readonly]);

  useEffect(() => {
    if (!editorRef) return;
    editorRef.current = editor;
    return () => {
      editorRef.current = null;
    };
  }, [editor, editorRef]);

  useFocusOnMount(editor, autofocus);
  useRefocusOnWindowFocus(editor, autofocus);

  return <EditorContent editor={editor} className="h-full w-full" />;
}

/** Loads the collaborative rich text `textId` and edits it. */
export function CoRichTextEditor({ textId, ...props }: RichTextEditorCoreProps & { textId: string }) {
  const text = useCoState(RichText, textId);
  if (!text.$isLoaded) {
    if (text.$jazz.loadingState === "loading") return <div className="text-sm text-muted-foreground">loading...</div>;
    return <div className="text-sm text-muted-foreground">Could not find content</div>;
  }
  return <RichTextEditor key={textId} value={text} {...props} />;
}
