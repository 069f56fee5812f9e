import { removeInlineStyles } from "@quendelworth/utils";
import { Extension } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";

export const pastePluginKey = new PluginKey("clipboard");

/** Paste handling of every rich-text editor: pasted HTML loses its inline styles. */
export const QuendelPasteExtension = Extension.create({
  name: "quendelPaste",

  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: pastePluginKey,
        props: {
          transformPastedHTML: (html) => removeInlineStyles(html),
        },
      }),
    ];
  },
});
