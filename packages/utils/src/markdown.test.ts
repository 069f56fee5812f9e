import { describe, expect, it } from "vitest";
import { htmlToMd, previewForMd, removeInlineStyles, TITLE_MAX_LENGTH, titleForMd } from "./markdown";
import { MAX_NESTING } from "./nesting";
import { captureLogs, messagesOf } from "./testing/log-capture";

const logs = captureLogs();

describe("htmlToMd element forms", () => {
  it.each([
    ["paragraphs", "<p>a</p><p>b</p>", "a\n\nb"],
    ["line break", "<p>a<br>b</p>", "a  \nb"],
    ["heading 1", "<h1>Plan</h1>", "# Plan"],
    ["heading 6", "<h6>Plan</h6>", "###### Plan"],
    ["block quote", "<blockquote><p>a</p><p>b</p></blockquote>", "> a\n> \n> b"],
    ["unordered list", "<ul><li>one</li><li>two</li></ul>", "*   one\n*   two"],
    ["unordered item over two lines", "<ul><li>a<br>b</li></ul>", "*   a  \n    b"],
    ["ordered list", "<ol><li>a</li><li>b</li></ol>", "1.  a\n2.  b"],
    ["ordered list with start", '<ol start="9"><li>a</li><li>b<br>c</li></ol>', "9.  a\n10.  b  \n     c"],
    ["nested list", "<ul><li>x<ul><li>y</li></ul></li></ul>", "*   x\n    *   y"],
    ["code block", '<pre><code class="language-js">a = 1\nb = 2</code></pre>', "    a = 1\n    b = 2"],
    ["horizontal rule", "<p>a</p><hr><p>b</p>", "a\n\n* * *\n\nb"],
    ["link with title", '<a href="https://x.test/a_(b)" title="T">l</a>', '[l](https://x.test/a_\\(b\\) "T")'],
    ["link without title", '<a href="https://x.test">l</a>', "[l](https://x.test)"],
    ["link without address", "<a>plain</a>", "plain"],
    ["link whose address has a blank", '<a href="notes/my file.md">l</a>', "[l](<notes/my file.md>)"],
    ["emphasis", "<p><em>e</em> and <i>i</i></p>", "_e_ and _i_"],
    ["blank emphasis", "<p>x<em></em><strong></strong></p>", "x"],
    ["strong", "<p><strong>s</strong> <b>b</b></p>", "**s** **b**"],
    ["inline code", "<code>a</code>", "`a`"],
    ["inline code around a run of two", "<code>a``b</code>", "```a``b```"],
    ["inline code with newline", "<code>a\nb</code>", "`a b`"],
    ["image with title", '<img src="i.png" alt="A" title="T">', '![A](i.png "T")'],
    ["image without source", '<p>x<img alt="A"></p>', "x"],
    ["other elements", "<div>a</div><section><span>b</span></section>", "a\n\nb"],
    ["empty input", "", ""],
  ])("%s", (_label, html, md) => {
    expect(htmlToMd(html)).toBe(md);
  });
});

describe("htmlToMd of nesting past the bound", () => {
  const bullets = (depth: number) => `${"<ul><li><p>level</p>".repeat(depth)}${"</li></ul>".repeat(depth)}`;
  it.each([
    ["at the bound", MAX_NESTING],
    ["1,000 levels deep", 1_000],
  ])("keeps every word of lists %s, indented at most the bound's depth", (_name, depth) => {
    const md = htmlToMd(bullets(depth));
    expect(md.match(/level/g)).toHaveLength(depth);
    const deepest = Math.max(...md.split("\n").map((line) => line.search(/\S|$/)));
    expect(deepest).toBeLessThanOrEqual(4 * MAX_NESTING);
  });
});

describe("htmlToMd escaping", () => {
  it.each([
    ["backslash", "a\\b", "a\\\\b"],
    ["asterisks", "*x*", "\\*x\\*"],
    ["underscores", "snake_case_name", "snake\\_case\\_name"],
    ["backticks", "`x`", "\\`x\\`"],
    ["brackets", "[x]", "\\[x\\]"],
    ["leading dash", "- x", "\\- x"],
    ["leading plus and blank", "+ x", "\\+ x"],
    ["leading plus alone", "+x", "+x"],
    ["leading equals", "== x", "\\== x"],
    ["leading hashes and blank", "## x", "\\## x"],
    ["hash without blank", "#x", "#x"],
    ["leading tildes", "~~~", "\\~~~"],
    ["leading quote marker", "&gt; q", "\\> q"],
    ["leading number and dot", "1. x", "1\\. x"],
    ["number and dot without blank", "1.x", "1.x"],
    ["markers inside the text", "a - b + c > d 2. e", "a - b + c > d 2. e"],
  ])("%s", (_label, text, md) => {
    expect(htmlToMd(`<p>${text}</p>`)).toBe(md);
  });

  it("throws on something that is not text", () => {
    expect(() => htmlToMd(undefined as unknown as string)).toThrow(TypeError);
  });
});

describe("titleForMd", () => {
  const letters80 = "abcdefghij".repeat(8);
  it.each([
    ["the first level-1 heading", "# Plan\n\nSome paragraph", "Plan"],
    ["a level-1 heading after a paragraph", "intro\n\n# Later", "Later"],
    ["heading markdown kept", "# **Bold** plan", "**Bold** plan"],
    ["the paragraph when only lower headings", "## Plan\n\nBody text", "Body text"],
    ["the first sentence", "Hello world. More", "Hello world"],
    ["cut at a question mark", "What now? Later", "What now"],
    ["backslash escapes resolved", "a \\*b\\* c", "a *b* c"],
    ["inner line breaks kept", "line one\nline two", "line one\nline two"],
    ["60 letters of a long word", letters80, letters80.slice(0, 60)],
    [
      "text to the first blank from position 40",
      ". starts with a dot and goes on long enough to pass the limit of forty",
      ". starts with a dot and goes on long enough",
    ],
    ["long first sentence cut at its blank", `${"a".repeat(45)} tail`, "a".repeat(45)],
    ["before the last blank of the first 60", `${"a".repeat(10)} ${"b".repeat(70)}`, "a".repeat(10)],
  ])("%s", (_label, md, title) => {
    expect(titleForMd(md)).toBe(title);
    expect(logs).toHaveLength(0);
  });

  it.each([
    ["only a list item", "* item"],
    ["only a quote", "> quoted words"],
    ["empty", ""],
    ["too little before the last blank", `ab ${"c".repeat(70)}`],
  ])("falls back to <Note> for %s and warns", (_label, md) => {
    expect(titleForMd(md)).toBe("<Note>");
    expect(messagesOf(logs)).toEqual(["Could not figure out a title"]);
    expect(logs[0]!.properties.mdStr).toBe(md);
    expect(Array.isArray(logs[0]!.properties.tokens)).toBe(true);
  });
});

describe("titles and previews of a huge first block", () => {
  const megabyte = "A".repeat(1_000_000);
  it.each([
    ["a 1 MB first heading", `# ${megabyte}\n\nbody`, "A".repeat(TITLE_MAX_LENGTH), "A".repeat(100)],
    ["a 1 MB first paragraph", `${megabyte} end`, "A".repeat(60), `${"A".repeat(100)}...`],
    ["a short heading before a 1 MB paragraph", `# Plan\n\n${megabyte}`, "Plan", `${"A".repeat(100)}...`],
  ])("%s reads within the bounds", (_label, md, title, preview) => {
    expect(titleForMd(md)).toBe(title);
    expect(previewForMd(md)).toBe(preview);
  });
});

describe("previewForMd", () => {
  const p100 = "x".repeat(100);
  const p150 = "y".repeat(150);
  it.each([
    ["a long paragraph", p150, `${"y".repeat(100)}...`],
    ["a paragraph of exactly 100", p100, p100],
    ["the paragraph after a heading", "# T\n\nbody", "body"],
    ["a heading only", "### Title", "Title"],
    ["a long heading, without dots", `## ${p150}`, "y".repeat(100)],
  ])("%s", (_label, md, preview) => {
    expect(previewForMd(md)).toBe(preview);
    expect(logs).toHaveLength(0);
  });

  it("gives the start of the markdown itself when there is no paragraph or heading", () => {
    const list = Array.from({ length: 30 }, (_, i) => `* item ${i}`).join("\n");
    expect(previewForMd(list)).toBe(list.slice(0, 100));
    expect(messagesOf(logs)).toEqual(["Could not figure out a preview paragraph"]);
  });
});

describe("removeInlineStyles", () => {
  it("removes style attributes everywhere and empties style elements", () => {
    const out = removeInlineStyles(
      '<p style="color: red" class="c">Hi</p><style>p { color: red }</style>' +
        '<div style="margin: 0"><span style="font-weight: bold">deep</span></div>',
    );
    expect(out).toContain('<p class="c">Hi</p>');
    expect(out).toContain("<style></style>");
    expect(out).toContain("<div><span>deep</span></div>");
    expect(out).not.toContain("style=");
  });

  it("leaves script content alone", () => {
    const out = removeInlineStyles('<script>const s = "<b style=1>";</script>');
    expect(out).toContain('<script>const s = "<b style=1>";</script>');
  });
});
