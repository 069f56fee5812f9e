// Markdown of a document, in a module of its own: the serialiser's library brings a markdown parser
// along, which nothing of the editor needs.
import { MarkdownSerializer, defaultMarkdownSerializer } from "prosemirror-markdown";
import { richTextSchema } from "./extensions";
import type { ProseMirrorDoc } from "./serde";

const emptyMark = { open: "", close: "", expelEnclosingWhitespace: true };

const markdownSerializer = new MarkdownSerializer(
  {
    ...defaultMarkdownSerializer.nodes,
    text: (state, node) => state.text(node.text ?? "", false),
    bulletList: defaultMarkdownSerializer.nodes.bullet_list!,
    orderedList: (state, node) => {
      const start: number = node.attrs.start || 1;
      const width = String(start + node.childCount - 1).length;
      state.renderList(node, state.repeat(" ", width + 2), (i) => {
        const n = String(start + i);
        return `${state.repeat(" ", width - n.length)}${n}. `;
      });
    },
    listItem: defaultMarkdownSerializer.nodes.list_item!,
    taskList: defaultMarkdownSerializer.nodes.bullet_list!,
    taskItem: (state, node) => {
      state.write(node.attrs.checked ? "[x] " : "[ ] ");
      state.renderContent(node);
    },
    codeBlock: (state, node) => {
      const runs = node.textContent.match(/`{3,}/gm) ?? [];
      const fence = runs.length ? `${runs.reduce((a, b) => (b.length > a.length ? b : a))}\`` : "```";
      state.write(`${fence}${node.attrs.language ?? ""}\n`);
      state.text(node.textContent, false);
      state.write("\n");
      state.write(fence);
      state.closeBlock(node);
    },
    horizontalRule: defaultMarkdownSerializer.nodes.horizontal_rule!,
    quendelFile: (state, node) => {
      state.write(`[FILE:${node.attrs.fileid ?? ""}]`);
      state.closeBlock(node);
    },
    link: (state, node) => {
      state.write(`[${node.attrs.title ?? ""}](${node.attrs.href ?? ""})`);
    },
  },
  {
    italic: defaultMarkdownSerializer.marks.em!,
    bold: defaultMarkdownSerializer.marks.strong!,
    code: defaultMarkdownSerializer.marks.code!,
    textStyle: emptyMark,
    subscript: emptyMark,
    superscript: emptyMark,
    strike: { open: "~~", close: "~~", mixable: true, expelEnclosingWhitespace: true },
  },
);

/** Markdown of a document in JSON form. */
export const proseMirrorToMd = (json: ProseMirrorDoc): string =>
  markdownSerializer.serialize(richTextSchema.nodeFromJSON(json));
