import { describe, expect, it } from "vitest";
import { parseMarkdownIntoBlocks } from "@/components/ui/markdown";
import { GrowingBlocks } from "./growing-blocks";

// Texts whose blocks change shape as they grow: an underline turns a paragraph into a heading, a blank line
// and an indent continue a list, a fence stays open, a table forms under its header, a quote takes a lazy line.
const TEXTS = [
  "First paragraph with some words.\n\nSecond one, longer, with **bold** and `code`.\n\nThird.",
  "A heading by underline\n===\n\nAnd one more\n---\nthen text",
  "- one\n- two\n\n  still two\n\n- three\n  1. nested\n  2. again\n\nafter the list",
  "Paragraph\n    indented but lazy\n\n    real code\n    more code\n\ntext",
  "[ref]: https://example.com\n    indented after a definition\n\nSee [ref].",
  "Intro:\n```ts\nconst a = 1;\n\nconst b = 2;\n```\nAfter the fence\n\n~~~\nunclosed",
  "Numbers\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\nbelow",
  "> quoted\nlazy line\n> more\n\n***\n\n<div>\nraw html\n</div>\n\nend",
  "Windows lines\r\nsecond line\r\n\r\nnext paragraph\r\n- item\r\n",
  "# Title\n\n## Sub\ntext right under\n\n1) first\n2) second\n\n\n\nspaced out",
];

const chunks = (text: string, size: number) => {
  const out: string[] = [];
  for (let end = size; end < text.length + size; end += size) out.push(text.slice(0, Math.min(end, text.length)));
  return out;
};

describe("blocks of a growing text", () => {
  it.each([1, 3, 7, 25])("match a whole lexing at every step, %i characters per write", (size) => {
    for (const text of TEXTS) {
      const blocks = new GrowingBlocks();
      for (const prefix of chunks(text, size)) expect([prefix, blocks.update(prefix)]).toEqual([prefix, parseMarkdownIntoBlocks(prefix)]);
    }
  });

  it("starts over when the text is replaced rather than extended", () => {
    const blocks = new GrowingBlocks();
    blocks.update("one\n\ntwo\n\nthree");
    expect(blocks.update("zero\n\ntwo")).toEqual(parseMarkdownIntoBlocks("zero\n\ntwo"));
    expect(blocks.update("")).toEqual([]);
  });
});
