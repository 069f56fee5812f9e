import { DOMParser as PMDOMParser, type Fragment, type Mark, type Node as PMNode, type Schema } from "@tiptap/pm/model";
import { flattenDeepNesting } from "@quendelworth/utils";
import { z } from "zod";
import { richTextSchema } from "./extensions";

// ---------------------------------------------------------------------------
// The stored form: the document's blocks as one HTML string.

const VOID_ELEMENTS = new Set(["area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"]);

const escapeText = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
const escapeAttr = (text: string) => escapeText(text).replace(/"/g, "&quot;");

type Spec = readonly unknown[] | string;

const isAttrs = (value: unknown): value is Record<string, unknown> =>
  !!value && typeof value === "object" && !Array.isArray(value) && (value as { nodeType?: unknown }).nodeType === undefined;

/** The HTML being written, with its length so far (the offset of the next character). */
class Out {
  readonly parts: string[] = [];
  length = 0;
  push(...texts: string[]) {
    for (const text of texts) {
      this.parts.push(text);
      this.length += text.length;
    }
  }
}

/**
 * Called at every position of a node being written, with the offset in the HTML where it lies; a
 * position between elements is reported twice, before and after the tags between (closing marks, then
 * opening ones), so its offsets are a range.
 */
type Track = (pos: number, offset: number) => void;

/** Writes an output spec; `hole` writes the content where the spec has its 0. */
const writeSpec = (spec: Spec, out: Out, hole: () => void) => {
  if (typeof spec === "string") {
    out.push(escapeText(spec));
    return;
  }
  const [rawTag, second] = spec as [string, unknown];
  const tag = rawTag.includes(" ") ? rawTag.slice(rawTag.indexOf(" ") + 1) : rawTag;
  let start = 1;
  out.push("<", tag);
  if (isAttrs(second)) {
    start = 2;
    for (const [name, value] of Object.entries(second)) {
      if (value === null || value === undefined || name === "xmlns" || name.startsWith("xmlns:")) continue;
      out.push(" ", name, '="', escapeAttr(String(value)), '"');
    }
  }
  if (spec.length === start && VOID_ELEMENTS.has(tag)) {
    out.push(" />");
    return;
  }
  out.push(">");
  for (let i = start; i < spec.length; i++) {
    const child = spec[i];
    if (child === 0) hole();
    else writeSpec(child as Spec, out, hole);
  }
  out.push("</", tag, ">");
};

const specParts = (spec: Spec): [open: string, close: string] => {
  const marker = "\u0000";
  const out = new Out();
  writeSpec(spec, out, () => out.push(marker));
  const [open = "", close = ""] = out.parts.join("").split(marker);
  return [open, close];
};

/**
 * Writes a fragment like the framework's DOM serialiser: adjacent text shares its mark elements.
 * `pos` is the position of the fragment's start, for `track`.
 */
const writeFragment = (fragment: Fragment, out: Out, pos: number, track?: Track) => {
  const active: { mark: Mark; close: string }[] = [];
  fragment.forEach((node, offset) => {
    let keep = 0;
    let rendered = 0;
    while (keep < active.length && rendered < node.marks.length) {
      const next = node.marks[rendered]!;
      if (!next.eq(active[keep]!.mark) || next.type.spec.spanning === false) break;
      keep++;
      rendered++;
    }
    track?.(pos + offset, out.length);
    while (keep < active.length) out.push(active.pop()!.close);
    while (rendered < node.marks.length) {
      const mark = node.marks[rendered++]!;
      const toDOM = mark.type.spec.toDOM;
      if (!toDOM) continue;
      const [open, close] = specParts(toDOM(mark, node.isInline) as Spec);
      out.push(open);
      active.push({ mark, close });
    }
    writeNode(node, out, pos + offset, track);
  });
  track?.(pos + fragment.size, out.length);
  while (active.length) out.push(active.pop()!.close);
  track?.(pos + fragment.size, out.length);
};

const writeNode = (node: PMNode, out: Out, pos: number, track?: Track) => {
  if (node.isText) {
    const text = node.text ?? "";
    if (!track) {
      out.push(escapeText(text));
      return;
    }
    let offset = out.length;
    for (let i = 0; i < text.length; i++) {
      track(pos + i, offset);
      const c = text.charCodeAt(i);
      offset += c === 38 ? 5 : c === 60 || c === 62 ? 4 : 1; // &amp; &lt; &gt;
    }
    out.push(escapeText(text));
    track(pos + text.length, out.length);
    return;
  }
  const toDOM = node.type.spec.toDOM;
  if (!toDOM) throw new Error(`No HTML form for ${node.type.name}`);
  track?.(pos, out.length);
  writeSpec(toDOM(node) as Spec, out, () => writeFragment(node.content, out, pos + 1, track));
  track?.(pos + node.nodeSize, out.length);
};

const parsers = new WeakMap<Schema, PMDOMParser>();

const parserFor = (schema: Schema) => {
  let parser = parsers.get(schema);
  if (!parser) parsers.set(schema, (parser = PMDOMParser.fromSchema(schema)));
  return parser;
};

/** The stored HTML of a document: its blocks, one after another, in XML form. Needs no DOM. */
export const docToHtml = (doc: PMNode): string => {
  const out = new Out();
  writeFragment(doc.content, out, 0);
  return out.parts.join("");
};

/** The stored HTML of one block (a top-level node); a document's HTML is that of its blocks, joined. */
export const blockToHtml = (block: PMNode): string => {
  const out = new Out();
  writeNode(block, out, 0);
  return out.parts.join("");
};

/**
 * Where each position of `block` (0 = before it) lies in `blockToHtml(block)`: for position `p`,
 * `first[p]` and `last[p]` are the lowest and highest offsets of it (they differ where tags stand
 * between two characters).
 */
export const blockOffsets = (block: PMNode): { first: Int32Array; last: Int32Array } => {
  const first = new Int32Array(block.nodeSize + 1).fill(-1);
  const last = new Int32Array(block.nodeSize + 1).fill(-1);
  writeNode(block, new Out(), 0, (pos, offset) => {
    if (first[pos] === -1) first[pos] = offset;
    last[pos] = offset;
  });
  return { first, last };
};

const LINE_BREAK_RUN = /[ \t\f]*(?:\r\n?|\n)[ \t\r\n\f]*/g;

/**
 * Line breaks outside `pre` are source formatting (the stored form never has them): a run of white
 * space holding one becomes a space, or nothing at the edge of its element.
 */
const dropSourceLineBreaks = (node: globalThis.Node) => {
  for (let child = node.firstChild; child; child = child.nextSibling) {
    if (child.nodeType === 3) {
      const text = child.nodeValue ?? "";
      if (!/[\r\n]/.test(text)) continue;
      child.nodeValue = text.replace(LINE_BREAK_RUN, (run, at: number) =>
        (at === 0 && !child!.previousSibling) || (at + run.length === text.length && !child!.nextSibling) ? "" : " ",
      );
    } else if (child.nodeType === 1 && child.nodeName !== "PRE") {
      dropSourceLineBreaks(child);
    }
  }
};

/** Elements the schema reads as a block other than a paragraph. */
const NON_PARAGRAPH_BLOCK = /^(H[1-6]|PRE|UL|OL|BLOCKQUOTE|HR|QUENDEL-FILE)$/;

const firstSignificant = (parent: globalThis.Node): globalThis.Node | null => {
  let child = parent.firstChild;
  while (child && (child.nodeType === 8 || (child.nodeType === 3 && !/\S/.test(child.nodeValue ?? "")))) child = child.nextSibling;
  return child;
};

/**
 * A list item starts with a paragraph; one whose first block is a heading, a code block, a list or
 * another block gets an empty paragraph before it, as the editor holds it, instead of being split
 * out of its list.
 */
const openListItems = (root: ParentNode) => {
  for (const item of Array.from(root.querySelectorAll("li"))) {
    const content =
      item.getAttribute("data-type") === "taskItem" ? (Array.from(item.children).find((c) => c.nodeName === "DIV") ?? null) : item;
    const first = content && firstSignificant(content);
    if (first?.nodeType === 1 && NON_PARAGRAPH_BLOCK.test(first.nodeName)) {
      content!.insertBefore(content!.ownerDocument.createElement("p"), first);
    }
  }
};

/**
 * A document read from stored HTML; what the schema does not know is dropped, its text kept.
 * Spaces are kept as written: a trailing space or a double space typed in a note is part of it.
 */
export const htmlToDoc = (html: string, schema: Schema = richTextSchema): PMNode => {
  const page = new window.DOMParser().parseFromString(flattenDeepNesting(html), "text/html");
  if (/[\r\n]/.test(html)) dropSourceLineBreaks(page.body);
  if (/<li/i.test(html)) openListItems(page.body);
  return parserFor(schema).parse(page.body, { preserveWhitespace: true });
};

let template: HTMLTemplateElement | null = null;

/**
 * The blocks that a piece of stored HTML holds, read in the body's context like a whole page's (a
 * run of whole blocks reads the same either way). The template keeps it inert: nothing it names is
 * loaded or run.
 */
export const htmlToBlocks = (html: string, schema: Schema = richTextSchema): Fragment => {
  template ??= document.createElement("template");
  template.innerHTML = flattenDeepNesting(html);
  const content = template.content;
  if (/[\r\n]/.test(html)) dropSourceLineBreaks(content);
  if (/<li/i.test(html)) openListItems(content);
  const blocks = parserFor(schema).parse(content, { preserveWhitespace: true }).content;
  template.innerHTML = "";
  return blocks;
};

// ---------------------------------------------------------------------------
// The document in the editor framework's JSON form.

type Json = string | number | boolean | null | Json[] | { [key: string]: Json };

const JsonSchema: z.ZodType<Json> = z.lazy(() =>
  z.union([z.string(), z.number(), z.boolean(), z.null(), z.array(JsonSchema), z.record(z.string(), JsonSchema)]),
);

export const ProseMirrorMarkSchema = z.object({ type: z.string(), attrs: z.record(z.string(), JsonSchema).optional() });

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
    attrs: z.record(z.string(), JsonSchema).optional(),
    content: z.array(ProseMirrorNodeSchema).optional(),
    marks: z.array(ProseMirrorMarkSchema).optional(),
    text: z.string().optional(),
  }),
);

export const ProseMirrorDocSchema = z.object({ type: z.literal("doc"), content: z.array(ProseMirrorNodeSchema).optional() });

export type ProseMirrorDoc = z.infer<typeof ProseMirrorDocSchema>;
