import { decodeEntities, fetchWebPage, type FetchedPage, type WebContentOptions } from "../web-content.ts";

/** Fetches a page for the assistant with the checks of the link descriptions; the turn's stop aborts the fetch. */
export const fetchPage = (url: string, options: WebContentOptions, signal?: AbortSignal): Promise<FetchedPage> => fetchWebPage(url, options, signal);

// The visible text of an HTML page with its basic structure kept, for the model to read.

const BLOCK = /^(p|div|section|article|main|header|footer|aside|nav|ul|ol|table|tr|blockquote|pre|h[1-6]|br|hr|li|dt|dd|figure|figcaption)$/i;

/** The page's text: scripts, styles and markup removed, one line per block, list items with "- ". */
export function pageText(html: string): string {
  const body = html
    .replace(/<!--[\s\S]*?-->/g, "")
    .replace(/<(script|style|noscript|template|svg|head)\b[\s\S]*?<\/\1\s*>/gi, "");
  const withBreaks = body.replace(/<(\/?)([a-z][a-z0-9]*)\b[^>]*>/gi, (_tag, closing: string, name: string) => {
    if (/^li$/i.test(name) && !closing) return "\n- ";
    if (/^h[1-6]$/i.test(name) && !closing) return `\n${"#".repeat(Number(name[1]))} `;
    return BLOCK.test(name) ? "\n" : "";
  });
  return decodeEntities(withBreaks.replace(/<[^>]*>/g, ""))
    .split("\n")
    .map((line) => line.replace(/[ \t\f\v\u00a0]+/g, " ").trim())
    .filter((line, i, all) => line !== "" || (i > 0 && all[i - 1] !== ""))
    .join("\n")
    .trim();
}

const metaContent = (html: string, keys: string[]) => {
  for (const m of html.matchAll(/<meta\b[^>]*>/gi)) {
    const tag = m[0];
    const key = /\b(?:name|property)\s*=\s*["']([^"']+)["']/i.exec(tag)?.[1]?.toLowerCase();
    const content = /\bcontent\s*=\s*["']([^"']*)["']/i.exec(tag)?.[1];
    if (key && keys.includes(key) && content?.trim()) return decodeEntities(content.trim());
  }
  return null;
};

export function pageTitle(html: string): string | null {
  const title = /<title\b[^>]*>([\s\S]*?)<\/title>/i.exec(html)?.[1];
  const clean = title ? decodeEntities(title).replace(/\s+/g, " ").trim() : "";
  return clean || metaContent(html, ["og:title", "twitter:title"]);
}

export const pageAuthor = (html: string) => metaContent(html, ["author", "article:author"]);
export const pagePublishedDate = (html: string) => metaContent(html, ["article:published_time", "date", "dc.date"]);

/** Words of a query worth matching: lower case, two letters or more. */
export const queryWords = (query: string) =>
  [...new Set(query.toLowerCase().match(/[\p{L}\p{N}]{2,}/gu) ?? [])].filter((word) => !STOP_WORDS.has(word));

const STOP_WORDS = new Set(
  "the a an and or of to in on for with about what which who is are was were be my me i it this that these those do does did any all some from by at as".split(" "),
);

/** Up to `max` sentences of the text that contain a word of the query, best first. */
export function highlightsOf(text: string, query: string, max = 5): string[] {
  const words = queryWords(query);
  if (words.length === 0) return [];
  const sentences = text.split(/(?<=[.!?])\s+|\n+/).map((s) => s.trim()).filter((s) => s.length > 0);
  return sentences
    .map((sentence, index) => ({ sentence, index, score: words.filter((w) => sentence.toLowerCase().includes(w)).length }))
    .filter((s) => s.score > 0)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .slice(0, max)
    .map((s) => (s.sentence.length > 400 ? `${s.sentence.slice(0, 400)}…` : s.sentence));
}
