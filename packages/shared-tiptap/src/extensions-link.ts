import { Extension, Node, nodePasteRule, type PasteRuleMatch } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import { NodeViewWrapper, ReactNodeViewRenderer, type NodeViewProps } from "@tiptap/react";
import { find as findLinks } from "linkifyjs";
import { createElement, type ComponentType } from "react";
import { REMOTE_CHANGE_META } from "./remote-change";

export type LinkAttrs = { href: string; title: string; description: string };

export type LinkRendererProps = LinkAttrs & {
  /** Replaces the given attributes of this link node in the document. */
  updateLink: (attrs: Partial<LinkAttrs>) => void;
  /**
   * The link came into this editor with another editor's change while this one was open (see
   * `remoteLinksPluginKey`): writing its automatic description is left to the editor that inserted it.
   */
  insertedRemotely?: boolean;
};

export type LinkOptions = {
  linkRenderer: ComponentType<LinkRendererProps>;
  /** Handed to the renderer in place of a missing `href`. */
  homeUrl?: string;
};

export const DEFAULT_HOME_URL = "https://quendelworth.com";

const ALLOWED_SCHEMES = ["http", "https", "ftp", "ftps", "mailto", "tel", "callto", "sms", "cid", "xmpp"];
const allowedSchemePattern = new RegExp(`^(?:(?:${ALLOWED_SCHEMES.join("|")}):|[^a-z]|[a-z0-9+.-]+(?:[^a-z0-9+./:]|$))`, "i");

/** Whether a link target may be rendered, fetched or opened. Empty counts as allowed. */
export const isAllowedUri = (uri: string | null | undefined): boolean => {
  if (!uri) return true;
  return allowedSchemePattern.test(uri.replace(/[\s\u0085\u00a0\u1680\u180e\u2000-\u2029\u205f\u3000\ufeff]/g, ""));
};

const hostOf = (href: string): string | null => {
  try {
    return new URL(href).hostname;
  } catch {
    return null;
  }
};

const asText = (value: unknown): string => (value === null || value === undefined ? "" : String(value));

/** The link attributes as every reader sees them. */
export const normalizeLinkAttrs = (attrs: Record<string, unknown>): { href: string | null; title: string; description: string } => {
  const href = asText(attrs.href) || null;
  // "unkown link" (no address) differs on purpose from "unknown link" (an address that does not parse); keep both
  const title = asText(attrs.title) || (href ? (hostOf(href) ?? "unknown link") : "unkown link");
  return { href, title, description: asText(attrs.description) };
};

/** A bare link found in pasted text, skipping those that are the target of a markdown-style link. */
const findPastedLinks = (text: string): PasteRuleMatch[] =>
  findLinks(text, "url", { defaultProtocol: "https" })
    .filter((link) => link.isLink && text.slice(Math.max(0, link.start - 2), link.start) !== "](")
    .map((link) => {
      const host = hostOf(link.href);
      return {
        text: link.value,
        index: link.start,
        data: { href: isAllowedUri(link.href) ? link.href : null, title: host ?? link.value, description: "" },
      };
    });

type Range = { from: number; to: number };

/** The ranges of `tr`'s final document that its steps wrote. */
const rangesWrittenBy = (tr: Transaction): Range[] => {
  const ranges: Range[] = [];
  tr.mapping.maps.forEach((map, index) => {
    const rest = tr.mapping.slice(index + 1);
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      ranges.push({ from: rest.map(newStart, -1), to: rest.map(newEnd, 1) });
    });
  });
  return ranges;
};

/** Spec key of the node decoration on a link that a remote change brought in. */
const REMOTE_LINK = "quendelRemoteLink";

/**
 * Marks, with a node decoration, every link atom that a remote change (REMOTE_CHANGE_META) wrote
 * into this editor while it was open; the marks move with the document and go with their nodes.
 * Links of the loaded document and links this editor made carry none. Every editor that shows a
 * link with an empty description asks for one; only the editor that inserted the link writes the
 * answer into it, since two editors writing the same text into the same empty attribute at once
 * would store it twice once their changes merge.
 */
export const remoteLinksPluginKey = new PluginKey<DecorationSet>("quendelRemoteLinks");

const createRemoteLinksPlugin = (isLink: (node: PMNode) => boolean) =>
  new Plugin<DecorationSet>({
    key: remoteLinksPluginKey,
    state: {
      init: () => DecorationSet.empty,
      apply(tr, set) {
        const next = set.map(tr.mapping, tr.doc);
        if (!tr.docChanged || !tr.getMeta(REMOTE_CHANGE_META)) return next;
        const marks: Decoration[] = [];
        for (const { from, to } of rangesWrittenBy(tr)) {
          tr.doc.nodesBetween(from, to, (node, pos) => {
            if (!isLink(node)) return true;
            const end = pos + node.nodeSize;
            if (next.find(pos, end, (spec) => spec[REMOTE_LINK] === true).length === 0) {
              marks.push(Decoration.node(pos, end, {}, { [REMOTE_LINK]: true }));
            }
            return false;
          });
        }
        return marks.length > 0 ? next.add(tr.doc, marks) : next;
      },
    },
    props: {
      decorations(state) {
        return this.getState(state);
      },
    },
  });

/** Whether a node view's decorations say that its link came with a remote change. */
export const isRemoteLink = (decorations: readonly Decoration[]): boolean =>
  decorations.some((decoration) => (decoration.spec as Record<string, unknown>)[REMOTE_LINK] === true);

export const createLink = ({ linkRenderer, homeUrl = DEFAULT_HOME_URL }: LinkOptions) => {
  const LinkNodeView = ({ node, updateAttributes, decorations }: NodeViewProps) => {
    const { href, title, description } = normalizeLinkAttrs(node.attrs);
    return createElement(
      NodeViewWrapper,
      { as: "span" },
      createElement(linkRenderer, {
        key: `${href}\u0000${title}\u0000${description}`,
        href: href ?? homeUrl,
        title,
        description,
        updateLink: (attrs: Partial<LinkAttrs>) => updateAttributes(attrs),
        insertedRemotely: isRemoteLink(decorations),
      }),
    );
  };

  return Node.create({
    name: "link",
    group: "inline",
    inline: true,
    atom: true,
    selectable: false,

    addAttributes() {
      return {
        href: { default: null, rendered: false },
        title: { default: null, rendered: false },
        description: { default: null, rendered: false },
      };
    },

    parseHTML() {
      return [
        {
          tag: "a[href]",
          getAttrs: (element) => {
            const href = element.getAttribute("href");
            if (!href || !isAllowedUri(href)) return false;
            return { href, title: element.textContent || null, description: element.getAttribute("data-description") || null };
          },
        },
      ];
    },

    renderHTML({ node }) {
      const { href, title, description } = normalizeLinkAttrs(node.attrs);
      return [
        "a",
        {
          target: "_blank",
          rel: "noopener noreferrer nofollow",
          href: href && isAllowedUri(href) ? href : "",
          "data-description": description,
        },
        title,
      ];
    },

    renderText({ node }) {
      return normalizeLinkAttrs(node.attrs).title;
    },

    addNodeView() {
      return ReactNodeViewRenderer(LinkNodeView, { as: "span" });
    },

    addProseMirrorPlugins() {
      const type = this.type;
      return [createRemoteLinksPlugin((node) => node.type === type)];
    },

    addPasteRules() {
      return [
        nodePasteRule({
          find: (text) => findPastedLinks(text),
          type: this.type,
          getAttributes: (match) => match.data,
        }),
      ];
    },
  });
};

const markdownLinkPattern = /\[([^\]]+)\]\(([^)]+)\)/g;

type MarkdownLinkMatch = { from: number; to: number; href: string; title: string };

const isCodeText = (doc: PMNode, node: PMNode, pos: number) =>
  node.marks.some((mark) => mark.type.spec.code) || doc.resolve(pos).parent.type.spec.code === true;

/**
 * Markdown-style links in the document's text, outside code blocks and inline code; with `ranges`,
 * only in the text nodes that meet one of them.
 */
export const findMarkdownLinks = (doc: PMNode, ranges?: readonly Range[]): MarkdownLinkMatch[] => {
  const matches: MarkdownLinkMatch[] = [];
  const seen = new Set<number>();
  const scan = (node: PMNode, pos: number) => {
    if (!node.isText || !node.text || seen.has(pos)) return;
    seen.add(pos);
    if (!node.text.includes("](") || isCodeText(doc, node, pos)) return;
    for (const match of node.text.matchAll(markdownLinkPattern)) {
      const [whole, title, target] = match;
      if (!title || !target) continue;
      const href = findLinks(target, "url", { defaultProtocol: "https" }).find((link) => link.isLink)?.href;
      if (!href) continue;
      const from = pos + (match.index ?? 0);
      matches.push({ from, to: from + whole.length, href, title });
    }
  };
  if (!ranges) doc.descendants(scan);
  // a text node that only touches a range is met too
  for (const r of ranges ?? []) doc.nodesBetween(Math.max(0, r.from - 1), Math.min(doc.content.size, r.to + 1), scan);
  return matches.sort((a, b) => a.from - b.from);
};

export const markdownLinkPluginKey = new PluginKey("markdownLink");

/** The ranges of the final document that this editor's own transactions changed. */
const locallyChangedRanges = (transactions: readonly Transaction[]): Range[] => {
  let ranges: Range[] = [];
  for (const tr of transactions) {
    ranges = ranges.map((r) => ({ from: tr.mapping.map(r.from, -1), to: tr.mapping.map(r.to, 1) }));
    if (!tr.docChanged || tr.getMeta(REMOTE_CHANGE_META)) continue;
    ranges.push(...rangesWrittenBy(tr));
  }
  return ranges;
};

/**
 * Turns "[text](target)" that this editor typed or pasted into link atoms. Patterns that arrive
 * from other members are left to the member who wrote them: two editors converting the same
 * remote text at once would write overlapping edits and corrupt it.
 */
export const MarkdownLink = Extension.create({
  name: "markdownLink",

  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: markdownLinkPluginKey,
        appendTransaction: (transactions: readonly Transaction[], _old, state) => {
          const linkType = state.schema.nodes.link;
          if (!linkType) return null;
          const changed = locallyChangedRanges(transactions);
          if (changed.length === 0) return null;
          const matches = findMarkdownLinks(state.doc, changed).filter((m) => changed.some((r) => m.from <= r.to && m.to >= r.from));
          if (matches.length === 0) return null;
          const tr = state.tr;
          for (const match of matches.reverse()) {
            tr.replaceWith(match.from, match.to, linkType.create({ href: match.href, title: match.title, description: null }));
          }
          return tr;
        },
      }),
    ];
  },
});

export const getLinkExtensions = (link: LinkOptions) => [createLink(link), MarkdownLink];
