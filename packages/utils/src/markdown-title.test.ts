import { describe, expect, it } from "vitest";
import { htmlToMd, titleForMd } from "./markdown";

// stored note HTML -> the title a person sees: their own characters, never the export's escapes
const titles: [label: string, html: string, title: string][] = [
  ["underscores in a heading", "<h1>snake_case</h1>", "snake_case"],
  ["brackets in a heading", "<h1>[draft] notes</h1>", "[draft] notes"],
  ["stars and backticks in a heading", "<h1>a*b*c `x`</h1>", "a*b*c `x`"],
  ["a backslash in a heading", "<h1>C:\\temp</h1>", "C:\\temp"],
  ["a year and a dot opening the text", "<p>1986. A good year</p>", "1986"],
  ["a list-like opening", "<p>- not a list, really</p>", "- not a list"],
  ["a heading-like opening", "<p>## not a heading</p>", "## not a heading"],
  [
    "a note opening with a link",
    '<p><a target="_blank" rel="noopener noreferrer nofollow" href="https://x.test/a" data-description="">Foo (bar) [1]</a> and more</p>',
    "Foo (bar) [1] and more",
  ],
  ["inline code in a paragraph", "<p>run <code>npm_ci</code> first</p>", "run npm_ci first"],
  ["bold kept as written", "<h1><strong>Bold</strong> plan</h1>", "**Bold** plan"],
  ["typed markup", "<h1>&lt;b&gt; &amp;copy; ~~no~~</h1>", "<b> &copy; ~~no~~"],
];

describe("titles of stored notes", () => {
  it.each(titles)("%s", (_label, html, title) => {
    expect(titleForMd(htmlToMd(html))).toBe(title);
  });
});

