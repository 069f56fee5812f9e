import { Editor } from "@tiptap/core";
import { describe, expect, it } from "vitest";
import { inertExtensions } from "./editor.fixture";
import { MAX_NESTING } from "@quendelworth/utils";
import { docToHtml, htmlToDoc } from "./serde";
import { proseMirrorToMd } from "./serde-markdown";

const extensions = () => inertExtensions("f1");

const roundTrip = (html: string) => docToHtml(htmlToDoc(html));

const checkedTask =
  '<ul data-type="taskList"><li data-checked="true" data-type="taskItem"><label><input type="checkbox" checked="checked" /><span></span></label><div><p>done</p></div></li></ul>';
const uncheckedTask =
  '<ul data-type="taskList"><li data-checked="false" data-type="taskItem"><label><input type="checkbox" /><span></span></label><div><p>todo</p></div></li></ul>';
const link = (href: string, description: string, title: string) =>
  `<a target="_blank" rel="noopener noreferrer nofollow" href="${href}" data-description="${description}">${title}</a>`;

describe("stored HTML", () => {
  it.each([
    ["empty note", "<p></p>", "<p></p>"],
    ["empty string", "", "<p></p>"],
    ["checked task item", checkedTask, checkedTask],
    ["unchecked task item", uncheckedTask, uncheckedTask],
    ["task item checked by an empty data-checked", checkedTask.replace('data-checked="true"', 'data-checked=""'), checkedTask],
    ["code block language", '<pre><code class="language-py">x = 1\n  y</code></pre>', '<pre><code class="language-py">x = 1\n  y</code></pre>'],
    ["code block without language", "<pre><code>a</code></pre>", "<pre><code>a</code></pre>"],
    ["ordered list from 3", '<ol start="3"><li><p>a</p></li></ol>', '<ol start="3"><li><p>a</p></li></ol>'],
    ["ordered list from 1", '<ol start="1"><li><p>a</p></li></ol>', "<ol><li><p>a</p></li></ol>"],
    ["disallowed scheme is text", '<p><a href="javascript:alert(1)">x</a></p>', "<p>x</p>"],
    ["empty href is text", '<p><a href="">x</a></p>', "<p>x</p>"],
    ["link", `<p>${link("https://a.test/x", "d &amp; &quot;q&quot;", "A")}</p>`, `<p>${link("https://a.test/x", "d &amp; &quot;q&quot;", "A")}</p>`],
    ["link title from host", '<p><a href="https://docs.test/p"></a></p>', `<p>${link("https://docs.test/p", "", "docs.test")}</p>`],
    ["link title when href does not parse", '<p><a href="not a url"></a></p>', `<p>${link("not a url", "", "unknown link")}</p>`],
    ["br dropped", "<p>a<br>b</p>", "<p>a b</p>"],
    ["marks in schema order", "<p><em><strong>x</strong></em></p>", "<p><strong><em>x</em></strong></p>"],
    ["adjacent text shares its marks", "<p><strong>a<em>b</em>c</strong> <s>d</s> <code>e</code></p>", "<p><strong>a<em>b</em>c</strong> <s>d</s> <code>e</code></p>"],
    ["styled span is a bare span", '<p><span style="color: red">x</span></p>', "<p><span>x</span></p>"],
    ["ordered list type", '<ol type="a"><li><p>a</p></li></ol>', '<ol type="a"><li><p>a</p></li></ol>'],
    ["text escaping", "<p>a &lt;b&gt; &amp; c</p>", "<p>a &lt;b&gt; &amp; c</p>"],
    ["file atom", '<quendel-file fileid="co_z1"></quendel-file>', '<quendel-file fileid="co_z1"></quendel-file>'],
    ["rule and heading", "<h2>T</h2><hr><blockquote><p>q</p></blockquote>", "<h2>T</h2><hr /><blockquote><p>q</p></blockquote>"],
    ["unknown elements keep their text", "<div><table><tr><td>cell</td></tr></table></div>", "<p>cell</p>"],
    ["a trailing space is kept", "<p>hello </p><ul><li><p>x </p></li></ul>", "<p>hello </p><ul><li><p>x </p></li></ul>"],
    ["leading and double spaces are kept", "<p> a  b <strong> c </strong></p>", "<p> a  b <strong> c </strong></p>"],
    ["source line breaks are formatting", "<ul>\n  <li>\n    <p>one\n    two</p>\n  </li>\n</ul>\n<p>three</p>\n", "<ul><li><p>one two</p></li></ul><p>three</p>"],
    ["line breaks in code stay", "<pre><code>a\n\n  b\n</code></pre>", "<pre><code>a\n\n  b\n</code></pre>"],
  ])("%s", (_name, stored, written) => {
    expect(roundTrip(stored)).toBe(written);
  });
});

describe("link atoms without attributes", () => {
  it("write an empty href and read back as text", () => {
    const doc = htmlToDoc("<p>x</p>");
    const schema = doc.type.schema;
    const withLink = schema.node("doc", null, [schema.node("paragraph", null, [schema.node("link", {})])]);
    const html = docToHtml(withLink);
    expect(html).toBe(`<p>${link("", "", "unkown link")}</p>`);
    expect(roundTrip(html)).toBe("<p>unkown link</p>");
  });
});

describe("typing rules", () => {
  const typed = (text: string) => {
    const editor = new Editor({ extensions: extensions(), content: "<p></p>" });
    editor.commands.focus("end");
    for (const ch of text) {
      const { from, to } = editor.state.selection;
      const handled = editor.view.someProp("handleTextInput", (f) => f(editor.view, from, to, ch, () => editor.state.tr.insertText(ch, from, to)));
      if (!handled) editor.view.dispatch(editor.state.tr.insertText(ch, from, to));
    }
    const html = docToHtml(editor.state.doc);
    editor.destroy();
    return html;
  };

  it.each([
    ["- starts no list", "- a", "<p>- a</p>"],
    ["+ starts no list", "+ a", "<p>+ a</p>"],
    ["* starts a bullet list", "* a", "<ul><li><p>a</p></li></ul>"],
    ["number starts an ordered list", "3. a", '<ol start="3"><li><p>a</p></li></ol>'],
    ["heading", "### a", "<h3>a</h3>"],
    ["markdown link becomes an atom", "see [docs](example.com) now", `<p>see ${link("https://example.com", "", "docs")} now</p>`],
  ])("%s", (_name, text, html) => {
    expect(typed(text)).toBe(html);
  });

  it.each([
    ["code block", "<pre><code>[a](example.com)</code></pre>", "<pre><code>x[a](example.com)</code></pre>"],
    ["inline code", "<p><code>[a](example.com)</code></p>", "<p><code>x[a](example.com)</code></p>"],
  ])("leaves markdown links in a %s alone", (_name, content, html) => {
    const editor = new Editor({ extensions: extensions(), content });
    editor.commands.insertContentAt(1, "x");
    expect(docToHtml(editor.state.doc)).toBe(html);
    editor.destroy();
  });
});

describe("proseMirrorToMd", () => {
  it("writes files, tasks, links and code", () => {
    const html =
      '<h1>T</h1><quendel-file fileid="f1"></quendel-file>' +
      checkedTask +
      `<p>${link("https://a.test", "", "A")} <strong>b</strong> <em>i</em> <code>c</code></p>` +
      '<ol start="2"><li><p>x</p></li></ol><pre><code class="language-py">x = 1</code></pre>';
    expect(proseMirrorToMd(htmlToDoc(html).toJSON())).toBe(
      "# T\n\n[FILE:f1]\n\n* [x] done\n\n[A](https://a.test) **b** *i* `c`\n\n2. x\n\n```py\nx = 1\n```",
    );
  });
});

describe("nesting past the bound", () => {
  const nested = (depth: number, open: string, close: string) => `${open.repeat(depth)}<p>deepest</p>${close.repeat(depth)}`;
  const bullets = (depth: number) => nested(depth, "<ul><li><p>level</p>", "</li></ul>");
  const quotes = (depth: number) => nested(depth, "<blockquote><p>level</p>", "</blockquote>");
  /** The deepest chain of lists and quotes in a document. */
  const nesting = (html: string) => {
    let deepest = 0;
    const walk = (node: ReturnType<typeof htmlToDoc>, depth: number) => {
      const here = ["bulletList", "orderedList", "blockquote"].includes(node.type.name) ? depth + 1 : depth;
      deepest = Math.max(deepest, here);
      node.forEach((child) => walk(child, here));
    };
    walk(htmlToDoc(html), 0);
    return deepest;
  };
  const words = (html: string) => htmlToDoc(html).textContent.match(/level|deepest/g)?.length ?? 0;

  it.each([
    ["bullet lists at the bound", bullets(MAX_NESTING), MAX_NESTING],
    ["bullet lists one past it", bullets(MAX_NESTING + 1), MAX_NESTING],
    ["bullet lists 10,000 deep", bullets(10_000), MAX_NESTING],
    ["quotes 10,000 deep", quotes(10_000), MAX_NESTING],
  ])("%s read with every word and at most the bound's depth", (_name, html, depth) => {
    expect(nesting(html)).toBe(depth);
    expect(words(html)).toBe((html.match(/level|deepest/g) ?? []).length);
  });

  it("leaves a note within the bound as it is stored", () => {
    expect(roundTrip(bullets(MAX_NESTING))).toBe(bullets(MAX_NESTING));
  });
});
