import { HtmlRenderer, Parser } from "commonmark";
import { tests } from "commonmark-spec";
import { htmlToMd } from "@quendelworth/utils";
import type { Node as PMNode } from "@tiptap/pm/model";
import { describe, expect, it } from "vitest";
import { docToHtml, htmlToDoc } from "./serde";

// A note's markdown export, read back by the reference reader, must give the note that was exported.

const reader = new Parser();
const writer = new HtmlRenderer();
const mdToHtml = (md: string) => writer.render(reader.parse(md));

const MARK = "(?:em|strong|s)";

/** Outside code, blank runs read as one blank, and a blank at the edge of emphasis as one beside it. */
const blanksAsRead = (html: string): string =>
  html
    .replace(/[ \t\n]+/g, " ")
    .replace(new RegExp(` ((?:</${MARK}>)+)`, "g"), "$1 ")
    .replace(new RegExp(`((?:<${MARK}>)+) `, "g"), " $1")
    .replace(/ +/g, " ")
    .replace(/(<(?:p|h[1-6])>) /g, "$1")
    .replace(/ (<\/(?:p|h[1-6])>)/g, "$1");

const decoded = (address: string): string => {
  try {
    return decodeURI(address);
  } catch {
    return address;
  }
};

/**
 * The note as its export can carry it: a code block's language and strike-through are left out on
 * purpose; markdown holds no runs of blanks nor blanks at a paragraph's edge; the reader
 * percent-encodes addresses; a code block read back ends in a line break.
 */
const carried = (doc: PMNode): string =>
  docToHtml(doc)
    .replace(/<code class="language-[^"]*">/g, "<code>")
    .replace(/<\/?s>/g, "")
    .replace(/href="([^"]*)"/g, (_all, address: string) => `href="${decoded(address)}"`)
    .replace(/([^\n])<\/code><\/pre>/g, "$1\n</code></pre>")
    .split(/(<pre>[\s\S]*?<\/pre>|<code>[\s\S]*?<\/code>)/)
    .map((part, i) => (i % 2 === 1 ? part : blanksAsRead(part)))
    .join("");

/** The stored note, exported and read back, as the schema holds it. */
const readBack = (note: string) => carried(htmlToDoc(mdToHtml(htmlToMd(note))));

const link = (href: string, title: string) =>
  `<a target="_blank" rel="noopener noreferrer nofollow" href="${href}" data-description="">${title}</a>`;

describe("a note's export reads back as the note", () => {
  it.each([
    ["typed script tags", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>", "\\<script>alert(1)\\</script>"],
    ["a typed bold tag", "<p>a &lt;b&gt; tag</p>", "a \\<b> tag"],
    ["a typed line break tag", "<p>a &lt;br/&gt; b</p>", "a \\<br/> b"],
    ["a typed entity", "<p>&amp;copy; 2026</p>", "\\&copy; 2026"],
    ["a typed autolink", "<p>&lt;https://example.com&gt;</p>", "\\<https://example.com>"],
    ["typed strike-through", "<p>~~not struck~~</p>", "\\~\\~not struck\\~\\~"],
    ["a less-than that starts nothing", "<p>1 &lt; 2 &amp; 3</p>", "1 < 2 & 3"],
    ["a heading ending in a hash", "<h1>foo #</h1>", "# foo \\#"],
    ["a heading of hashes", "<h2>##</h2>", "## \\##"],
    ["intraword emphasis", "<p>foo<em>bar</em>baz</p>", "foo*bar*baz"],
    ["emphasis between words", "<p>a <em>b</em> c</p>", "a _b_ c"],
    ["an empty item", "<ul><li><p>a</p></li><li><p></p></li><li><p>b</p></li></ul>", "*   a\n    \n*   \n    \n*   b"],
    ["an empty ordered item", "<ol><li><p></p></li><li><p>b</p></li></ol>", "1.  \n    \n2.  b"],
    ["inline code's edge spaces", "<p>x<code> a </code>y</p>", "x`  a  `y"],
    ["inline code of a blank", "<p>a <code> </code> b</p>", "a ` ` b"],
    ["an empty code block", "<pre><code></code></pre>", "```\n```"],
    ["a code block's blank first line", "<pre><code>\nfoo</code></pre>", "```\n\nfoo\n```"],
    ["a code block's trailing spaces", "<pre><code>foo  </code></pre>", "```\nfoo  \n```"],
    ["a code block after a list", "<ul><li><p>one</p></li></ul><pre><code>two</code></pre>", "*   one\n    \n\n```\ntwo\n```"],
    ["two bullet lists", "<ul><li><p>a</p></li></ul><ul><li><p>b</p></li></ul><ul><li><p>c</p></li></ul>", "*   a\n    \n\n-   b\n    \n\n*   c"],
    ["two ordered lists", "<ol><li><p>a</p></li></ol><ol><li><p>b</p></li></ol>", "1.  a\n    \n\n1)  b"],
    ["an item opening with a heading", "<ul><li><p></p><h1>Foo</h1></li></ul>", "*\n  # Foo"],
    ["an item opening with a code block", "<ol><li><p></p><pre><code>x</code></pre></li></ol>", "1.\n       x"],
    ["an empty heading", "<h2></h2><p>a</p>", "## \n\na"],
    ["an empty quote", "<blockquote><p></p></blockquote>", ">"],
    ["a backslash in an address", `<p>${link("/a\\b", "x")}</p>`, "[x](/a\\\\b)"],
  ])("%s", (_label, note, md) => {
    expect(htmlToMd(note)).toBe(md);
    expect(readBack(note)).toBe(carried(htmlToDoc(note)));
  });

  it.each([
    ["a code block's language", '<pre><code class="language-py">x = 1</code></pre>', "    x = 1"],
    ["a task's check", '<ul data-type="taskList"><li data-checked="true" data-type="taskItem"><label><input type="checkbox" checked="checked" /><span></span></label><div><p>done</p></div></li></ul>', "*   done"],
    ["strike-through", "<p><s>gone</s> here</p>", "gone here"],
  ])("still leaves out %s", (_label, note, md) => {
    expect(htmlToMd(note)).toBe(md);
  });
});


/** One note per distinct document that CommonMark's examples load as, with its first example. */
const notes = (): Map<string, number> => {
  const held = new Map<string, number>();
  for (const { markdown, number } of tests) {
    const note = docToHtml(htmlToDoc(mdToHtml(markdown.replace(/→/g, "\t"))));
    if (note !== "<p></p>" && !held.has(note)) held.set(note, number);
  }
  return held;
};

/** What still does not come back, by the example its note was made from. */
const KNOWN_LOSSES: Record<number, string> = {
  25: "a no-break space opening a paragraph: the reader trims it",
  593: "an exclamation mark right before a link reads back as an image",
  643: "a line break inside a link's address is left out, as a browser does",
};

describe("CommonMark's examples as notes", () => {
  it("come back whole, but for the named losses", () => {
    const held = notes();
    const lost: number[] = [];
    for (const [note, number] of held) if (readBack(note) !== carried(htmlToDoc(note))) lost.push(number);
    expect(lost).toEqual(Object.keys(KNOWN_LOSSES).map(Number));
    expect((held.size - lost.length) / held.size).toBeGreaterThanOrEqual(0.98);
  });
});
