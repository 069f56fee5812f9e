import { getDefaults, Lexer, type Token, type Tokens } from "marked";
import { logger } from "./logging";
import { createConverter } from "./markdown-export";
import { inlineText } from "./markdown-text";
import { flattenDeepNesting } from "./nesting";

const converter = createConverter();

/** Converts stored note HTML to markdown. Throws when `html` is not a string. */
export const htmlToMd = (html: string): string => {
  if (typeof html !== "string") {
    throw new TypeError(`htmlToMd expects HTML text, got ${html === null ? "null" : typeof html}`);
  }
  return converter.turndown(flattenDeepNesting(html));
};

const lex = (markdown: string): Token[] => Lexer.lex(markdown, { ...getDefaults(), gfm: true });

/**
 * Titles and previews are read from this many characters of a note's markdown at most: any writer
 * of a note can make its first heading or paragraph as long as they like (a 1 MB heading left
 * readers waiting), while every rule of a title or a preview looks at the first 100 characters of
 * a paragraph or at a heading. Only a first level-1 heading that starts past this point goes unseen.
 * Title and preview of a note with a 1 MB first heading: 0.8 ms read this way, about 70 ms whole,
 * against 0.015 ms for a plain note (bench/title.bench.ts).
 */
export const TITLE_SOURCE_LENGTH = 20_000;

/** A title longer than this is cut to it: a row, a tab or a search result shows no more. */
export const TITLE_MAX_LENGTH = 500;

const lexHead = (markdown: string): Token[] => lex(markdown.slice(0, TITLE_SOURCE_LENGTH));
const cutTitle = (title: string) => (title.length > TITLE_MAX_LENGTH ? title.slice(0, TITLE_MAX_LENGTH) : title);

const NOTE_FALLBACK_TITLE = "<Note>";

/** Title of a note as plain text: its first level-1 heading, else a short cut of its first paragraph. */
export const titleForMd = (markdown: string): string => {
  const tokens = lexHead(markdown);

  const h1 = tokens.find((t): t is Tokens.Heading => t.type === "heading" && (t as Tokens.Heading).depth === 1);
  if (h1) return cutTitle(inlineText(h1.tokens));

  const paragraph = tokens.find((t): t is Tokens.Paragraph => t.type === "paragraph");
  if (paragraph) {
    const text = inlineText(paragraph.tokens);

    const sentence = text.split(/[.?!:;,]/, 1)[0] ?? "";
    if (sentence.length > 0 && sentence.length < 50) return sentence;

    const blank = text.indexOf(" ", 40);
    if (blank !== -1 && blank < 60) return text.slice(0, blank);

    const head = text.slice(0, 60);
    const lastBlank = head.lastIndexOf(" ");
    const cut = lastBlank === -1 ? head : head.slice(0, lastBlank);
    if (cut.length > 5) return cut;
  }

  logger().warn("Could not figure out a title", { mdStr: markdown.slice(0, TITLE_SOURCE_LENGTH), tokens });
  return NOTE_FALLBACK_TITLE;
};

const PREVIEW_LENGTH = 100;

/** Preview of a note: the start of its first paragraph, else of its first heading. */
export const previewForMd = (markdown: string): string => {
  const tokens = lexHead(markdown);

  const paragraph = tokens.find((t): t is Tokens.Paragraph => t.type === "paragraph");
  if (paragraph) {
    const text = paragraph.text;
    return text.length > PREVIEW_LENGTH ? `${text.slice(0, PREVIEW_LENGTH)}...` : text;
  }

  const heading = tokens.find((t): t is Tokens.Heading => t.type === "heading");
  if (heading) return heading.text.slice(0, PREVIEW_LENGTH);

  logger().warn("Could not figure out a preview paragraph", { mdStr: markdown.slice(0, TITLE_SOURCE_LENGTH), tokens });
  return markdown.slice(0, PREVIEW_LENGTH);
};

/** Drops every `style` attribute and empties `style` elements; script content is left alone. */
export const removeInlineStyles = (html: string): string => {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const stack: Element[] = [doc.documentElement];
  while (stack.length > 0) {
    const el = stack.pop()!;
    el.removeAttribute("style");
    const tag = el.tagName.toLowerCase();
    if (tag === "style") {
      el.textContent = "";
      continue;
    }
    if (tag === "script") continue;
    stack.push(...Array.from(el.children));
  }
  return doc.documentElement.outerHTML;
};
