import { describe, expect, it } from "vitest";
import { docToHtml, htmlToBlocks, htmlToDoc } from "./serde";
import { richTextSchema } from "./extensions";

const task = (content: string) =>
  `<ul data-type="taskList"><li data-checked="false" data-type="taskItem"><label><input type="checkbox" /><span></span></label><div>${content}</div></li></ul>`;

describe("a list item whose first block is no paragraph stays in its list", () => {
  it.each([
    ["a heading", "<ul><li><h1>Foo</h1></li></ul>", "<ul><li><p></p><h1>Foo</h1></li></ul>"],
    ["a heading after source line breaks", "<ul><li>\n<h2>Bar</h2>\n</li></ul>", "<ul><li><p></p><h2>Bar</h2></li></ul>"],
    [
      "a code block, then more of the item and the next item",
      "<ol><li><pre><code>x</code></pre><p>y</p></li><li>z</li></ol>",
      "<ol><li><p></p><pre><code>x</code></pre><p>y</p></li><li><p>z</p></li></ol>",
    ],
    ["a list", "<ul><li><ul><li>a</li></ul></li></ul>", "<ul><li><p></p><ul><li><p>a</p></li></ul></li></ul>"],
    ["a quote", "<ul><li><blockquote><p>q</p></blockquote></li></ul>", "<ul><li><p></p><blockquote><p>q</p></blockquote></li></ul>"],
    ["a task's heading", task("<h1>T</h1>"), task("<p></p><h1>T</h1>")],
    ["text, untouched", "<ul><li>a<ul><li>b</li></ul></li></ul>", "<ul><li><p>a</p><ul><li><p>b</p></li></ul></li></ul>"],
  ])("%s", (_label, stored, held) => {
    expect(docToHtml(htmlToDoc(stored))).toBe(held);
    expect(docToHtml(htmlToDoc(held))).toBe(held);
    expect(docToHtml(richTextSchema.topNodeType.create(null, htmlToBlocks(stored)))).toBe(held);
  });
});
