import { Extension, Node } from "@tiptap/core";
import { Plugin, PluginKey, type EditorState } from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";
import { ReactNodeViewRenderer, type ReactNodeViewProps } from "@tiptap/react";
import type { ComponentType } from "react";
import { logger } from "./logging";

export type FileUploadOptions = {
  /** Creates the attachment for a file; resolves to its record id. */
  uploadFile: (file: File) => Promise<string>;
  /** The node view of a file atom. */
  fileDisplay: ComponentType<ReactNodeViewProps>;
  onFileUploadKey: () => void;
  /** Told about an upload that failed, after its widget is gone. */
  onUploadError?: (error: unknown, file: File) => void;
};

declare module "@tiptap/core" {
  interface Commands<ReturnType> {
    quendelFileUploader: {
      /** Opens the system's file picker and uploads the first chosen file. */
      uploadFile: () => ReturnType;
    };
  }
}

type UploadAction = { type: "add"; id: object; pos: number } | { type: "remove"; id: object };

export const fileUploadPluginKey = new PluginKey<DecorationSet>("quendelFileUploader");

const uploadingWidget = () => {
  const span = document.createElement("span");
  span.className = "quendel-uploading text-muted-foreground";
  span.textContent = "Uploading...";
  return span;
};

const findWidget = (state: EditorState, id: object): number | null => {
  const set = fileUploadPluginKey.getState(state);
  const found = set?.find(undefined, undefined, (spec) => spec.id === id);
  return found?.[0]?.from ?? null;
};

const createUploadPlugin = () =>
  new Plugin<DecorationSet>({
    key: fileUploadPluginKey,
    state: {
      init: () => DecorationSet.empty,
      apply(tr, set) {
        let next = set.map(tr.mapping, tr.doc);
        const action = tr.getMeta(fileUploadPluginKey) as UploadAction | undefined;
        if (action?.type === "add") {
          next = next.add(tr.doc, [Decoration.widget(action.pos, uploadingWidget, { id: action.id })]);
        } else if (action?.type === "remove") {
          next = next.remove(next.find(undefined, undefined, (spec) => spec.id === action.id));
        }
        return next;
      },
    },
    props: {
      decorations(state) {
        return this.getState(state);
      },
    },
  });

/** One upload: a widget where the selection was, then the file atom in its place. */
export const startUpload = async (view: EditorView, file: File, options: FileUploadOptions): Promise<void> => {
  const id = {};
  const tr = view.state.tr;
  if (!tr.selection.empty) tr.deleteSelection();
  tr.setMeta(fileUploadPluginKey, { type: "add", id, pos: tr.selection.from } satisfies UploadAction);
  view.dispatch(tr);

  let fileId: string;
  try {
    fileId = await options.uploadFile(file);
  } catch (error) {
    if (!view.isDestroyed) view.dispatch(view.state.tr.setMeta(fileUploadPluginKey, { type: "remove", id }));
    options.onUploadError?.(error, file);
    throw error;
  }
  if (view.isDestroyed) return;

  const pos = findWidget(view.state, id);
  if (pos === null) {
    logger().info("Decoration not found", { fileId });
    return;
  }
  const fileType = view.state.schema.nodes.quendelFile;
  if (!fileType) {
    logger().info("File node not found");
    return;
  }
  view.dispatch(
    view.state.tr.replaceRangeWith(pos, pos, fileType.create({ fileid: fileId })).setMeta(fileUploadPluginKey, { type: "remove", id }),
  );
};

export const createQuendelFilePlugins = (options: FileUploadOptions) => {
  const QuendelFile = Node.create({
    name: "quendelFile",
    group: "block",
    atom: true,
    selectable: true,
    draggable: false,

    addAttributes() {
      return { fileid: { default: "" } };
    },

    parseHTML() {
      return [{ tag: "quendel-file" }];
    },

    renderHTML({ HTMLAttributes }) {
      return ["quendel-file", { fileid: HTMLAttributes.fileid ?? "" }];
    },

    renderText({ node }) {
      return `[FILE:${node.attrs.fileid ?? ""}]`;
    },

    addNodeView() {
      return ReactNodeViewRenderer(options.fileDisplay);
    },
  });

  const QuendelFileUploader = Extension.create({
    name: "quendelFileUploader",

    addProseMirrorPlugins() {
      return [
        createUploadPlugin(),
        new Plugin({
          key: new PluginKey("quendelFilePaste"),
          props: {
            handlePaste(view, event) {
              const files = Array.from(event.clipboardData?.files ?? []);
              if (files.length === 0) return false;
              event.preventDefault();
              for (const file of files) {
                startUpload(view, file, options).catch((error: unknown) => {
                  logger().error("Failed to upload pasted file", { error });
                });
              }
              return true;
            },
          },
        }),
      ];
    },

    addCommands() {
      return {
        uploadFile:
          () =>
          ({ view }) => {
            options.onFileUploadKey();
            const input = document.createElement("input");
            input.type = "file";
            input.addEventListener(
              "change",
              () => {
                const file = input.files?.[0];
                input.remove();
                if (!file) return;
                startUpload(view, file, options).catch((error: unknown) => {
                  logger().error("Failed to run file upload", { error });
                });
              },
              { once: true },
            );
            input.click();
            return true;
          },
      };
    },

    addKeyboardShortcuts() {
      return { "Mod-o": () => this.editor.commands.uploadFile() };
    },
  });

  return [QuendelFile, QuendelFileUploader];
};
