// Test fixture: the editor's extension list with uploads answered at once and renderers that draw nothing.
import type { AnyExtension } from "@tiptap/core";
import { getRichEditorExtensions } from "./extensions";

const noop = () => null;

export const inertExtensions = (fileId = "f"): AnyExtension[] =>
  getRichEditorExtensions({
    fileUpload: { uploadFile: async () => fileId, fileDisplay: noop, onFileUploadKey: noop },
    link: { linkRenderer: noop },
  });
