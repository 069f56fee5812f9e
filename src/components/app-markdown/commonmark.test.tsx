/// <reference path="../../../packages/shared-tiptap/src/commonmark-spec.d.ts" />
import { HtmlRenderer, Parser, type Node as CmNode } from "commonmark";
import { tests } from "commonmark-spec";
import { cleanup, render } from "@testing-library/react";
import { defaultUrlTransform } from "react-markdown";
import { afterEach, describe, expect, it } from "vitest";
import { Markdown } from "@/components/ui/markdown";
import { quendelMarkdownComponents } from "./components";
import { isAppImageSource } from "./image";

afterEach(cleanup);

// Every CommonMark example through the chat's renderer, against the reference reader
// with what the chat does on purpose: soft breaks as line breaks, raw HTML as its text, images only
// from the application's own addresses (else a link), unsafe addresses left out.

const escapeHtml = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

const chatReference = (): HtmlRenderer => {
  const writer = new HtmlRenderer();
  const plain = writer as unknown as Record<string, (node: CmNode, entering: boolean) => void> & {
    lit(text: string): void;
    cr(): void;
    disableTags: number;
  };
  plain.softbreak = () => plain.lit("<br />\n");
  plain.html_inline = (node) => plain.lit(escapeHtml(node.literal ?? ""));
  plain.html_block = (node) => {
    plain.cr();
    plain.lit(escapeHtml((node.literal ?? "").replace(/\n$/, "")));
    plain.cr();
  };
  const linkOf = plain.link!.bind(writer);
  plain.link = (node, entering) => {
    if (entering) node.destination = defaultUrlTransform(node.destination ?? "");
    if (entering && !node.destination) {
      plain.lit(`<a${node.title ? ` title="${escapeHtml(node.title)}"` : ""}>`);
    } else if (!entering && !node.destination) plain.lit("</a>");
    else linkOf(node, entering);
  };
  // an image is an image only from the application's own addresses; any other is a link to it
  plain.image = (node, entering) => {
    const source = defaultUrlTransform(node.destination ?? "");
    const title = node.title ? ` title="${escapeHtml(node.title)}"` : "";
    if (isAppImageSource(source)) {
      if (entering) {
        if (plain.disableTags === 0) plain.lit(`<img src="${escapeHtml(source)}" alt="`);
        plain.disableTags += 1;
      } else {
        plain.disableTags -= 1;
        if (plain.disableTags === 0) plain.lit(`"${title} />`);
      }
    } else if (source) {
      if (entering) plain.lit(`<a href="${escapeHtml(source)}"${title}>`);
      else plain.lit(node.firstChild ? "</a>" : `${escapeHtml(source)}</a>`);
    } else {
      plain.lit(entering ? "<span>" : "</span>");
    }
  };
  return writer;
};

const reader = new Parser();
const writer = chatReference();

const KEPT_ATTRIBUTES = new Set(["href", "title", "src", "alt"]);

/** The drawn HTML reduced to what a reader sees: elements, text, addresses; code as `pre` > `code`. */
const comparable = (root: HTMLElement): string => {
  // the application's code box: its header names the language, its `pre` holds the code
  for (const box of Array.from(root.querySelectorAll("div.relative.rounded-md"))) {
    const code = document.createElement("code");
    code.className = `language-${box.querySelector("span.truncate")?.textContent ?? ""}`;
    code.textContent = `${box.querySelector("pre")?.textContent ?? ""}\n`;
    const pre = document.createElement("pre");
    pre.append(code);
    box.replaceWith(pre);
  }
  // a fence without a language is drawn as a lone code element
  for (const code of Array.from(root.querySelectorAll("code"))) {
    if (/^(DIV|BLOCKQUOTE|LI)$/.test(code.parentElement?.nodeName ?? "")) {
      const pre = document.createElement("pre");
      code.replaceWith(pre);
      pre.append(code);
    }
  }
  for (const element of Array.from(root.querySelectorAll("*"))) {
    // written again in one order
    for (const name of element.getAttributeNames().sort()) {
      const value = element.getAttribute(name)!;
      element.removeAttribute(name);
      element.setAttribute(name, value);
    }
    for (const name of element.getAttributeNames()) {
      if (KEPT_ATTRIBUTES.has(name)) continue;
      if (name === "class" && element.nodeName === "CODE" && element.parentElement?.nodeName === "PRE") {
        const language = /language-(\w+)/.exec(element.getAttribute("class") ?? "")?.[1];
        if (language) {
          element.setAttribute("class", `language-${language}`);
          continue;
        }
      }
      element.removeAttribute(name);
    }
  }
  return root.innerHTML
    .split(/(<pre>[\s\S]*?<\/pre>)/)
    .map((part, i) =>
      i % 2 === 1
        ? part.replace(/\n?<\/code>/, "\n</code>")
        : part
            .replace(/\s+/g, " ")
            .replace(/ ?<br> ?/g, "<br>")
            .replace(/ ?(<\/?(?:p|li|ul|ol|blockquote|h[1-6]|hr|div|pre|table|thead|tbody|tr|th|td|section)\b[^>]*>) ?/g, "$1"),
    )
    .join("")
    .replace(/ ?(<\/?pre>) ?/g, "$1")
    .trim();
};

const referenceHtml = (markdown: string): string => {
  const holder = document.createElement("div");
  holder.innerHTML = writer.render(reader.parse(markdown));
  return comparable(holder);
};

const chatHtml = (markdown: string): string => {
  const { container } = render(<Markdown components={quendelMarkdownComponents}>{markdown}</Markdown>);
  const html = comparable(container.firstElementChild as HTMLElement);
  cleanup();
  return html;
};

/** What the chat draws otherwise on purpose, by the examples it shows in. */
const DEPARTURES: Record<string, number[]> = {
  "a line break typed as a character reference breaks the line too": [39],
  "the text of HTML blocks in a row runs together": [190, 191],
  "bare web and e-mail addresses are linked": [602, 606, 608, 611, 612],
};

describe("CommonMark's examples in the chat", () => {
  it("draw as the reference reader does, but for the listed departures", () => {
    const departures = new Set(Object.values(DEPARTURES).flat());
    const misses: string[] = [];
    const departed: number[] = [];
    for (const { markdown, number } of tests) {
      const source = markdown.replace(/→/g, "\t");
      const ours = chatHtml(source);
      const theirs = referenceHtml(source);
      if (ours === theirs) continue;
      if (departures.has(number)) departed.push(number);
      else misses.push(`${number}: ${JSON.stringify(source)}\n  chat: ${ours}\n  ref:  ${theirs}`);
    }
    expect(misses).toEqual([]);
    expect(departed).toEqual([...departures].sort((a, b) => a - b));
  });
});
