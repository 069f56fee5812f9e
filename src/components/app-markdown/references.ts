import type { Definition, FootnoteDefinition, Nodes } from "mdast";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { unified } from "unified";

// A message is drawn block by block, but a link, image or footnote reference may be defined in any
// block of it. Each block is drawn with the definitions it refers to: those of earlier blocks before
// its text (the first definition of a label wins) and those of later blocks after it.

/** The definitions one block holds, by normalised label (footnotes as "^" + label), as markdown source. */
type Definitions = Map<string, string>;

const parser = unified().use(remarkParse).use(remarkGfm);

/** A label as references match it: blanks collapsed, case folded. */
const normalise = (label: string) => label.replace(/[\t\n\r ]+/g, " ").trim().toLowerCase().toUpperCase();

const escaped = (text: string, characters: RegExp) => text.replace(characters, "\\$&");

const linkDefinition = (label: string, node: Definition) =>
  `[${label}]: <${escaped(node.url, /[\\<>&]/g)}>${node.title == null ? "" : ` "${escaped(node.title, /[\\"&]/g)}"`}`;

/** `read` of a block, kept for the last few hundred blocks: while an answer streams in, only its last block is new. */
const perBlock = <T>(read: (block: string) => T): ((block: string) => T) => {
  const cache = new Map<string, T>();
  return (block) => {
    if (cache.has(block)) return cache.get(block)!;
    const value = read(block);
    if (cache.size >= 500) cache.delete(cache.keys().next().value!);
    cache.set(block, value);
    return value;
  };
};

const collect = (block: string): Definitions => {
  const found: Definitions = new Map();
  const visit = (node: Nodes) => {
    if (node.type === "definition") {
      // the label as written, escapes kept: the parsed one has them resolved
      const written = /^\[((?:[^\\\]]|\\[\s\S])*)\]:/.exec(block.slice(node.position?.start.offset ?? 0))?.[1];
      const label = written ?? node.label ?? node.identifier;
      const key = normalise(label);
      if (!found.has(key)) found.set(key, linkDefinition(label, node));
    } else if (node.type === "footnoteDefinition") {
      const key = `^${normalise(node.label ?? node.identifier)}`;
      const { start, end } = (node as FootnoteDefinition).position ?? {};
      if (!found.has(key) && start?.offset !== undefined && end?.offset !== undefined) {
        found.set(key, block.slice(start.offset, end.offset));
      }
    }
    if ("children" in node) for (const child of node.children) visit(child);
  };
  visit(parser.parse(block));
  return found;
};

const NONE: Definitions = new Map();
const parsedDefinitions = perBlock(collect);

/** The definitions a block holds; a block is parsed for them once, and only when it may hold one. */
const definitionsIn = (block: string): Definitions => (block.includes("]:") ? parsedDefinitions(block) : NONE);

/** The labels a block may refer to: the text of every innermost pair of brackets. */
const labelsIn = perBlock((block: string): Set<string> => {
  const labels = new Set<string>();
  for (const match of block.matchAll(/\[((?:[^[\]\\]|\\[\s\S])*)\]/g)) labels.add(normalise(match[1]!));
  return labels;
});

/**
 * Each block with the definitions of the other blocks that it refers to, so that a reference drawn
 * in one block finds a definition written in another. A block that refers to nothing is unchanged.
 */
export function withDefinitions(blocks: readonly string[]): string[] {
  // each label's first definition, and the block that holds it
  const first = new Map<string, { owner: number; source: string }>();
  blocks.forEach((block, owner) => {
    for (const [label, source] of definitionsIn(block)) if (!first.has(label)) first.set(label, { owner, source });
  });
  if (first.size === 0) return [...blocks];
  return blocks.map((block, index) => {
    const labels = labelsIn(block);
    if (labels.size === 0) return block;
    const before: string[] = [];
    const after: string[] = [];
    for (const label of labels) {
      const found = first.get(label);
      if (!found || found.owner === index) continue;
      (found.owner < index ? before : after).push(found.source);
    }
    if (before.length === 0 && after.length === 0) return block;
    const head = before.length > 0 ? `${before.join("\n\n")}\n\n` : "";
    const tail = after.length > 0 ? `\n\n${after.join("\n\n")}\n` : "";
    return head + block.replace(/\n+$/, "") + tail;
  });
}
