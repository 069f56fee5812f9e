import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import { inertExtensions } from "./editor.fixture";
import { docToHtml } from "./serde";

const editors: Editor[] = [];
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
});

const open = () => {
  const element = document.createElement("div");
  document.body.append(element);
  const editor = new Editor({
    element,
    extensions: inertExtensions(),
    content: "<p></p>",
  });
  editors.push(editor);
  editor.commands.focus("end");
  return editor;
};

const link = (href: string, title: string) =>
  `<a target="_blank" rel="noopener noreferrer nofollow" href="${href}" data-description="">${title}</a>`;

describe("pasting", () => {
  it.each([
    [
      "two paragraphs with a markdown link each",
      (e: Editor) => e.view.pasteHTML("<p>a [one](example.com) b</p><p>[two](example.org) c</p>"),
      `<p>a ${link("https://example.com", "one")} b</p><p>${link("https://example.org", "two")} c</p>`,
    ],
    [
      "a markdown link to a full address: one atom",
      (e: Editor) => e.view.pasteText("see [docs](https://example.com/x) now"),
      `<p>see ${link("https://example.com/x", "docs")} now</p>`,
    ],
    [
      "a bare address",
      (e: Editor) => e.view.pasteText("visit https://example.com/page today"),
      `<p>visit ${link("https://example.com/page", "example.com")} today</p>`,
    ],
    [
      "styled HTML: the styles are gone",
      (e: Editor) => e.view.pasteHTML('<p><span style="font-weight: bold; font-style: italic">plain</span></p>'),
      "<p>plain</p>",
    ],
  ])("%s", (_name, paste, html) => {
    const editor = open();
    paste(editor);
    expect(docToHtml(editor.state.doc)).toBe(html);
  });
});
