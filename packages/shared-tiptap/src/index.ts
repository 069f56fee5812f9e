export { Placeholder, getRichEditorExtensions, type RichEditorExtensionOptions } from "./extensions";
export { isAllowedUri, type LinkRendererProps } from "./extensions-link";
export { CoRichTextSync, type CoRichTextSyncOptions } from "./prose-mirror";
