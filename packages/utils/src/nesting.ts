// Stored rich text that any writer of a note can nest without end, read within a bound.

/**
 * Lists and quotes nested deeper than this read as the paragraphs of the deepest one allowed, their
 * text kept. Any writer of a note can nest them without end, and every level costs every reader.
 * Opening in the editor (shared-tiptap's bench/nesting.bench.ts, against a plain note of as many
 * paragraphs): 25 levels 2.2 times, 50 levels 3.5 times, 100 levels 5.7 times, growing with the
 * depth; past this bound 2.4 to 2.8 times at any depth, 10,000 levels included. In the app in
 * Chromium: 1,000 levels opened in 2.1 s as stored and in 1.2 s flattened; 10,000 levels kept the
 * page from answering for over 2 s as stored, and open in 6.3 s flattened against 2.7 s for a plain
 * note of as many paragraphs. Lists typed by hand stay well within it.
 */
export const MAX_NESTING = 32;

const NESTING_TAG = /<(\/?)(ul|ol|li|blockquote)(?=[\s/>])[^>]*>/gi;

/**
 * The HTML with the tags of every list, list item and quote below `MAX_NESTING` levels of lists and
 * quotes left out, their content kept in place. Read off the text, before any DOM is built, so that
 * depth costs neither time nor stack. The editor and the markdown of notes read stored HTML through it.
 */
export const flattenDeepNesting = (html: string): string => {
  let depth = 0;
  return html.replace(NESTING_TAG, (tag, close: string, name: string) => {
    if (name.toLowerCase() === "li") return depth > MAX_NESTING ? "" : tag;
    // a close tag with nothing open is the parser's to drop
    if (close) return depth === 0 ? tag : depth-- > MAX_NESTING ? "" : tag;
    return ++depth > MAX_NESTING ? "" : tag;
  });
};
