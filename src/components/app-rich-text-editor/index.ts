export { fetchDescription } from "./fetch-description";
export { AttachmentRenderer, DisplyFile, FileRenderer, getFileIcon, ImageRenderer } from "./file-display";
export { ExternalLinkRenderer, LinkRenderer } from "./link-renderer";
export { CoRichTextEditor, RichTextEditor, type RichTextEditorCoreProps } from "./rich-text-editor";
