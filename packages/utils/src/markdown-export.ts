import TurndownService from "turndown";

// The converter behind `htmlToMd`: markdown that a reader takes back as the text the note showed.

type Replacement = (content: string, node: HTMLElement) => string;

const isCodeBlock = (node: HTMLElement): boolean =>
  node.parentNode?.nodeName === "PRE" && !node.previousSibling && !node.nextSibling;

/** The converter's own escapes, with the characters that start HTML, entities and strike-through. */
const ESCAPES: [RegExp, string | ((match: string) => string)][] = [
  [/\\/g, "\\\\"],
  [/\*/g, "\\*"],
  [/^-/g, "\\-"],
  [/^\+ /g, "\\+ "],
  [/^(=+)/g, "\\$1"],
  [/^(#{1,6}) /g, "\\$1 "],
  [/`/g, "\\`"],
  [/^~~~/g, "\\~~~"],
  // one or two tildes strike through; a longer run never does
  [/~+/g, (run) => (run.length <= 2 ? run.replace(/~/g, "\\~") : run)],
  [/\[/g, "\\["],
  [/\]/g, "\\]"],
  [/^>/g, "\\>"],
  [/_/g, "\\_"],
  [/^(\d+)\. /g, "$1\\. "],
  // a tag, a comment or an autolink
  [/<(?=[A-Za-z/!?])/g, "\\<"],
  // a character reference
  [/&(?=#?[A-Za-z0-9]+;)/g, "\\&"],
];

const escapeText = (text: string): string =>
  ESCAPES.reduce((out, [pattern, to]) => out.replace(pattern, to as string), text);

const isList = (node: Element | null): node is Element => node?.nodeName === "UL" || node?.nodeName === "OL";

/**
 * Whether a list takes the second marker ("-" or ")"): two lists in a row of one kind would read
 * back as one list, so each one after another of its kind changes marker.
 */
const secondMarker = new WeakMap<Element, boolean>();

const takesSecondMarker = (list: Element): boolean => {
  // walk back to a list already known (lists are written in order, so mostly the one before)
  const run: Element[] = [];
  let at: Element | null = list;
  while (at && secondMarker.get(at) === undefined) {
    run.push(at);
    const prev: Element | null = at.previousElementSibling;
    at = prev?.nodeName === at.nodeName ? prev : null;
  }
  let second = at ? secondMarker.get(at) : undefined;
  for (let i = run.length - 1; i >= 0; i--) {
    second = second === undefined ? false : !second;
    secondMarker.set(run[i]!, second);
  }
  return second!;
};

/** An item whose first paragraph is empty and that holds more: a heading, a code block or a list after it. */
const opensBlank = (item: HTMLElement): boolean => {
  const first = item.firstElementChild;
  return first?.nodeName === "P" && !/\S/.test(first.textContent ?? "") && !first.firstElementChild && !!first.nextElementSibling;
};

const listItem: Replacement = (content, node) => {
  const list = node.parentNode as Element;
  const second = takesSecondMarker(list);
  let prefix = `${second ? "-" : "*"}   `;
  if (list.nodeName === "OL") {
    const start = list.getAttribute("start");
    const index = Array.prototype.indexOf.call(list.children, node);
    prefix = `${start ? Number(start) + index : index + 1}${second ? ")" : "."}  `;
  }
  const paragraph = /\n$/.test(content);
  const body = content.replace(/^\n+|\n+$/g, "") + (paragraph ? "\n" : "");
  const end = node.nextSibling ? "\n" : "";
  if (opensBlank(node)) {
    // the item's first line stays empty, and its blocks stand one column past the marker
    const marker = prefix.trimEnd();
    return `${marker}\n${body.replace(/^/gm, " ".repeat(marker.length + 1))}${end}`;
  }
  return prefix + body.replace(/\n/gm, `\n${" ".repeat(prefix.length)}`) + end;
};

const list: Replacement = (content, node) => {
  const parent = node.parentNode as Element;
  return parent.nodeName === "LI" && parent.lastElementChild === node ? `\n${content}` : `\n\n${content}\n\n`;
};

/**
 * A code block's text is written indented where that reads back whole; fenced where indenting
 * would lose it: no text, a blank first line, blank lines or spaces at its end, or right after a list
 * (an indented block there joins the list's last item).
 */
const codeBlock: Replacement = (_content, node) => {
  const code = node.firstChild as HTMLElement;
  const text = code.textContent ?? "";
  const body = text.replace(/\n$/, "");
  const fenced = /^\s*$/.test(body) || /^[ \t]*\n/.test(body) || /\s$/.test(body) || isList(node.previousElementSibling);
  if (!fenced) return `\n\n    ${text.replace(/\n/g, "\n    ")}\n\n`;
  const longest = Math.max(2, ...(text.match(/^ {0,3}`{3,}/gm) ?? []).map((run) => run.trim().length));
  const fence = "`".repeat(longest + 1);
  return `\n\n${fence}\n${text === "" ? "" : `${body}\n`}${fence}\n\n`;
};

/** Inline code: one backtick more than the longest run inside, padded where the span would lose an edge. */
const inlineCode: Replacement = (content) => {
  if (!content) return "";
  const text = content.replace(/\r?\n|\r/g, " ");
  const longest = Math.max(0, ...(text.match(/`+/g) ?? []).map((run) => run.length));
  const delimiter = "`".repeat(longest + 1);
  const pad = /^`|^ .*?[^ ].* $|`$/.test(text) ? " " : "";
  return delimiter + pad + text + pad + delimiter;
};

/** The character the output has next to an inline element, on one side; "" at a block's edge. */
const neighbour = (node: Node, side: "before" | "after"): string => {
  // marks nest a few deep; a writer's own HTML may nest them without end, and is not looked into further
  let depth = 0;
  for (let at: Node | null = node; at && depth < 32; at = at.parentNode, depth++) {
    const sibling = side === "before" ? at.previousSibling : at.nextSibling;
    if (sibling) {
      const text = sibling.textContent ?? "";
      return side === "before" ? text.slice(-1) : text.slice(0, 1);
    }
    const parent = at.parentNode;
    if (!parent || !/^(EM|I|STRONG|B|S|DEL|STRIKE|SPAN|A|CODE)$/.test(parent.nodeName)) return "";
  }
  return "";
};

const WORD = /[\p{L}\p{N}]/u;

/** Emphasis as "_…_", or "*…*" inside a word, where "_" would be read as text. */
const emphasis: Replacement = (content, node) => {
  if (!content.trim()) return "";
  const text = node.textContent ?? "";
  const inWord =
    (!/^\s/.test(text) && WORD.test(neighbour(node, "before"))) || (!/\s$/.test(text) && WORD.test(neighbour(node, "after")));
  const delimiter = inWord ? "*" : "_";
  return delimiter + content + delimiter;
};

/** An ATX heading; a closing run of "#" in its text is escaped, else it reads as the closing sequence. */
const heading: Replacement = (content, node) => {
  const level = Number(node.nodeName.charAt(1));
  return `\n\n${"#".repeat(level)} ${content.replace(/(^|[ \t])(#+)([ \t]*)$/, "$1\\$2$3")}\n\n`;
};

const blockquote: Replacement = (content) => `\n\n${content.replace(/^\n+|\n+$/g, "").replace(/^/gm, "> ")}\n\n`;

/**
 * A link: backslashes and brackets in its address escaped, an address with blanks in angle brackets.
 * Line breaks are left out of the address, as a browser reading it does.
 */
const link: Replacement = (content, node) => {
  const address = (node.getAttribute("href") ?? "").replace(/[\r\n]+/g, "").replace(/([\\<>()])/g, "\\$1");
  const destination = /\s/.test(address) ? `<${address}>` : address;
  const title = (node.getAttribute("title") ?? "").replace(/(\n+\s*)+/g, "\n").replace(/(["\\])/g, "\\$1");
  return `[${content}](${destination}${title ? ` "${title}"` : ""})`;
};

/** What an element with no text still writes: an empty item, list, heading or quote, a blank code block or span. */
const KEPT_WHEN_BLANK: Record<string, Replacement> = {
  LI: listItem,
  UL: list,
  OL: list,
  BLOCKQUOTE: (content, node) => (content.trim() ? blockquote(content, node) : "\n\n>\n\n"),
  P: (content) => `\n\n${content.trim() ? content : ""}\n\n`,
  H1: heading,
  H2: heading,
  H3: heading,
  H4: heading,
  H5: heading,
  H6: heading,
  PRE: (content, node) => (node.firstChild?.nodeName === "CODE" ? codeBlock(content, node) : "\n\n"),
  CODE: (_content, node) => (isCodeBlock(node) ? "" : inlineCode(node.textContent ?? "", node)),
};

export const createConverter = (): TurndownService => {
  const service = new TurndownService({
    headingStyle: "atx",
    preformattedCode: true,
    blankReplacement: (content, node) => {
      const kept = KEPT_WHEN_BLANK[node.nodeName];
      if (kept) return kept(content, node as HTMLElement);
      return (node as { isBlock?: boolean }).isBlock ? "\n\n" : "";
    },
  });
  service.escape = escapeText;
  service.addRule("heading", { filter: ["h1", "h2", "h3", "h4", "h5", "h6"], replacement: heading });
  service.addRule("list", { filter: ["ul", "ol"], replacement: list });
  service.addRule("listItem", { filter: "li", replacement: listItem });
  service.addRule("codeBlock", {
    filter: (node) => node.nodeName === "PRE" && node.firstChild?.nodeName === "CODE",
    replacement: codeBlock,
  });
  service.addRule("inlineCode", {
    filter: (node) => node.nodeName === "CODE" && !isCodeBlock(node),
    replacement: inlineCode,
  });
  service.addRule("emphasis", { filter: ["em", "i"], replacement: emphasis });
  service.addRule("link", { filter: (node) => node.nodeName === "A" && !!node.getAttribute("href"), replacement: link });
  return service;
};
