import { getSchema, wrappingInputRule, type AnyExtension } from "@tiptap/core";
import Blockquote from "@tiptap/extension-blockquote";
import Bold from "@tiptap/extension-bold";
import Code from "@tiptap/extension-code";
import CodeBlockLowlight from "@tiptap/extension-code-block-lowlight";
import Document from "@tiptap/extension-document";
import Heading from "@tiptap/extension-heading";
import HorizontalRule from "@tiptap/extension-horizontal-rule";
import Italic from "@tiptap/extension-italic";
import { BulletList, ListItem, OrderedList, TaskItem, TaskList } from "@tiptap/extension-list";
import Paragraph from "@tiptap/extension-paragraph";
import Strike from "@tiptap/extension-strike";
import Text from "@tiptap/extension-text";
import { TextStyle } from "@tiptap/extension-text-style";
import { Placeholder } from "@tiptap/extensions";
import { common, createLowlight } from "lowlight";
import { createQuendelFilePlugins, type FileUploadOptions } from "./extensions-file";
import { getLinkExtensions, type LinkOptions } from "./extensions-link";
import { QuendelPasteExtension } from "./extensions-paste";

export { Placeholder };

/** The 37 grammars of code blocks; any other block is highlighted by detection among them. */
export const codeLowlight = createLowlight(common);

export const getDefaultExtensions = (): AnyExtension[] => [Document, Paragraph, Text, TextStyle];

export const getBasicTextFormatExtensions = (): AnyExtension[] => [Bold, Code, Italic, Strike];

/** A bullet list that only "* " starts: "- " and "+ " stay text. */
export const QwBulletList = BulletList.extend({
  addInputRules() {
    return [wrappingInputRule({ find: /^\s*(\*)\s$/, type: this.type })];
  },
});

const QwOrderedList = OrderedList.extend({
  renderHTML({ node }) {
    const attrs: Record<string, string | number> = {};
    if (node.attrs.start !== 1) attrs.start = node.attrs.start;
    if (node.attrs.type) attrs.type = node.attrs.type;
    return ["ol", attrs, 0];
  },
});

export const getMDFormattingExtensions = (): AnyExtension[] => [
  Blockquote,
  QwBulletList,
  HorizontalRule,
  Heading.configure({ levels: [1, 2, 3, 4, 5, 6] }),
  ListItem,
  QwOrderedList,
  TaskList,
  TaskItem.configure({ nested: true }),
];

export const getCodeHighlightExtensions = (): AnyExtension[] => [
  CodeBlockLowlight.configure({
    lowlight: codeLowlight,
    languageClassPrefix: "language-",
    defaultLanguage: null,
    exitOnTripleEnter: true,
    exitOnArrowDown: true,
    exitOnArrowUp: false,
    enableTabIndentation: false,
  }),
];

export type RichEditorExtensionOptions = { fileUpload: FileUploadOptions; link: LinkOptions };

/** The ordered extension list of every rich-text editor; the host appends placeholder and sync. */
export const getRichEditorExtensions = ({ fileUpload, link }: RichEditorExtensionOptions): AnyExtension[] => [
  ...createQuendelFilePlugins(fileUpload),
  ...getDefaultExtensions(),
  ...getBasicTextFormatExtensions(),
  ...getMDFormattingExtensions(),
  ...getLinkExtensions(link),
  ...getCodeHighlightExtensions(),
  QuendelPasteExtension,
];

const noop = () => undefined;

/** The one schema of rich texts, for readers and writers outside an editor. */
export const richTextSchema = getSchema(
  getRichEditorExtensions({
    fileUpload: { uploadFile: () => Promise.reject(new Error("no uploads here")), fileDisplay: noop, onFileUploadKey: noop },
    link: { linkRenderer: noop },
  }),
);
