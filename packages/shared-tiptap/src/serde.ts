import { DOMParser as PMDOMParser, DOMSerializer, type Node as PMNode, type Schema } from "@tiptap/pm/model";
import { MarkdownSerializer, defaultMarkdownSerializer } from "prosemirror-markdown";
import { z } from "zod";
import { richTextSchema } from "./extensions";

// ---------------------------------------------------------------------------
// The stored form: the document's blocks as one HTML string.

const VOID_ELEMENTS = new Set(["area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"]);

const escapeText = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
const escapeAttr = (text: string) => escapeText(text).replace(/"/g, "&quot;");

const writeNode = (node: Node, out: string[]) => {
  if (node.nodeType === 3) {
    out.push(escapeText(node.nodeValue ?? ""));
    return;
  }
  if (node.nodeType !== 1) {
    node.childNodes.forEach((child) => writeNode(child, out));
    return;
  }
  const element = node as Element;
  const tag = element.localName;
  out.push("<", tag);
  for (const attr of Array.from(element.attributes)) {
    if (attr.name === "xmlns" || attr.name.startsWith("xmlns:")) continue;
    out.push(" ", attr.name, '="', escapeAttr(attr.value), '"');
  }
  if (VOID_ELEMENTS.has(tag) && element.childNodes.length === 0) {
    out.push(" />");
    return;
  }
  out.push(">");
  element.childNodes.forEach((child) => writeNode(child, out));
  out.push("</", tag, ">");
};

const serializers = new WeakMap<Schema, DOMSerializer>();
const parsers = new WeakMap<Schema, PMDOMParser>();

const serializerFor = (schema: Schema) => {
  let serializer = serializers.get(schema);
  if (!serializer) serializers.set(schema, (serializer = DOMSerializer.fromSchema(schema)));
  return serializer;
};

const parserFor = (schema: Schema) => {
  let parser = parsers.get(schema);
  if (!parser) parsers.set(schema, (parser = PMDOMParser.fromSchema(schema)));
  return parser;
};

/** The stored HTML of a document: its blocks, one after another, in XML form. */
export const docToHtml = (doc: PMNode): string => {
  const fragment = serializerFor(doc.type.schema).serializeFragment(doc.content, { document });
  const out: string[] = [];
  fragment.childNodes.forEach((child) => writeNode(child, out));
  return out.join("");
};

/** A document read from stored HTML; what the schema does not know is dropped, its text kept. */
export const htmlToDoc = (html: string, schema: Schema = richTextSchema): PMNode => {
  const page = new window.DOMParser().parseFromString(html, "text/html");
  return parserFor(schema).parse(page.body);
};

// ---------------------------------------------------------------------------
// The document in the editor framework's JSON form.

type Json = string | number | boolean | null | Json[] | { [key: string]: Json };

const JsonSchema: z.ZodType<Json> = z.lazy(() =>
  z.union([z.string(), z.number(), z.boolean(), z.null(), z.array(JsonSchema), z.record(JsonSchema)]),
);

export const ProseMirrorMarkSchema = z.object({ type: z.string(), attrs: z.record(JsonSchema).optional() });

export type ProseMirrorNode = {
  type: string;
  attrs?: Record<string, Json>;
  content?: ProseMirrorNode[];
  marks?: z.infer<typeof ProseMirrorMarkSchema>[];
  text?: string;
};

export const ProseMirrorNodeSchema: z.ZodType<ProseMirrorNode> = z.lazy(() =>
  z.object({
    type: z.string(),
    attrs: z.record(JsonSchema).optional(),
    content: z.array(ProseMirrorNodeSchema).optional(),
    marks: z.array(ProseMirrorMarkSchema).optional(),
    text: z.string().optional(),
  }),
);

export const ProseMirrorDocSchema = z.object({ type: z.literal("doc"), content: z.array(ProseMirrorNodeSchema).optional() });

export type ProseMirrorDoc = z.infer<typeof ProseMirrorDocSchema>;

// ---------------------------------------------------------------------------
// Markdown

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
