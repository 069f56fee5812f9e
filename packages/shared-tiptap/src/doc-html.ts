import type { Node as PMNode } from "@tiptap/pm/model";
import { blockOffsets, blockToHtml } from "./serde";

/**
 * A document's stored HTML, kept as the HTML of each of its blocks: documents share their unchanged
 * blocks, so after an edit only the changed blocks are written again.
 */
export class DocHtml {
  private readonly cache = new WeakMap<PMNode, string>();
  private readonly offsets = new WeakMap<PMNode, ReturnType<typeof blockOffsets>>();

  /** Where the positions of one block lie in its HTML (`blockOffsets`). */
  private offsetsOf(node: PMNode) {
    let offsets = this.offsets.get(node);
    if (!offsets) this.offsets.set(node, (offsets = blockOffsets(node)));
    return offsets;
  }

  /** The stored HTML of one top-level block. */
  block(node: PMNode): string {
    let html = this.cache.get(node);
    if (html === undefined) this.cache.set(node, (html = blockToHtml(node)));
    return html;
  }

  /** The stored HTML of a whole document. */
  whole(doc: PMNode): string {
    let html = "";
    doc.forEach((node) => (html += this.block(node)));
    return html;
  }

  /** The blocks `from` to `to` (exclusive) of `doc`, written. */
  blocks(doc: PMNode, from: number, to: number): string {
    let html = "";
    for (let i = from; i < to; i++) html += this.block(doc.child(i));
    return html;
  }

  /**
   * The offset in the HTML of the position `pos` of `doc` (the lowest one, before the tags that close
   * marks, or with `last` the highest one).
   */
  offsetOf(doc: PMNode, pos: number, last = false): number {
    let offset = 0;
    let at = 0;
    for (let i = 0; i < doc.childCount; i++) {
      const node = doc.child(i);
      if (pos < at + node.nodeSize || (pos === at + node.nodeSize && i === doc.childCount - 1)) {
        const offsets = this.offsetsOf(node);
        return offset + (last ? offsets.last : offsets.first)[pos - at]!;
      }
      offset += this.block(node).length;
      at += node.nodeSize;
    }
    return offset;
  }

  /**
   * The position of `doc` whose HTML offsets include `offset`, or else the last position before it
   * (an offset inside a tag).
   */
  posOf(doc: PMNode, offset: number): number {
    let start = 0;
    let at = 0;
    for (let i = 0; i < doc.childCount; i++) {
      const node = doc.child(i);
      const length = this.block(node).length;
      if (offset < start + length || i === doc.childCount - 1) {
        const { first, last } = this.offsetsOf(node);
        const local = offset - start;
        let best = 0;
        for (let p = 0; p < first.length; p++) {
          if (first[p]! < 0 || first[p]! > local) continue;
          best = p;
          if (last[p]! >= local) break;
        }
        return at + best;
      }
      start += length;
      at += node.nodeSize;
    }
    return at;
  }
}

/**
 * The blocks that differ between two documents that share the others: `from` is the first index
 * that differs, `toBefore` and `toAfter` end the changed blocks in each (exclusive).
 */
export const changedBlocks = (before: PMNode, after: PMNode) => {
  const nb = before.childCount;
  const na = after.childCount;
  let from = 0;
  while (from < nb && from < na && before.child(from) === after.child(from)) from++;
  let toBefore = nb;
  let toAfter = na;
  while (toBefore > from && toAfter > from && before.child(toBefore - 1) === after.child(toAfter - 1)) {
    toBefore--;
    toAfter--;
  }
  return { from, toBefore, toAfter };
};
