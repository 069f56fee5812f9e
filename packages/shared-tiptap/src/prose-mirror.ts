import { Extension } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, Selection, TextSelection, type EditorState, type Transaction } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import type { CoRichText } from "jazz-tools";
import { changedBlocks, DocHtml } from "./doc-html";
import { logger } from "./logging";
import { REMOTE_CHANGE_META } from "./remote-change";
import { htmlToBlocks, htmlToDoc } from "./serde";
import { editWindow, entryAt, indexOfOp, writeTextDiff, writeWindow, type RawText } from "./text-diff";

export { REMOTE_CHANGE_META };


export const coRichTextSyncPluginKey = new PluginKey("coRichTextSync");

/** The selection of `state`, moved into `doc` when the doc is shorter than it was. */
export const clampSelection = (selection: Selection, doc: PMNode): Selection => {
  const size = doc.content.size;
  const clamp = (pos: number) => Math.max(0, Math.min(pos, size));
  if (selection instanceof TextSelection) {
    return TextSelection.between(doc.resolve(clamp(selection.anchor)), doc.resolve(clamp(selection.head)));
  }
  return Selection.near(doc.resolve(clamp(selection.from)));
};

/**
 * The selection before `tr`, mapped through it so that a caret keeps its side: text inserted exactly
 * at the caret stays after it, so the person's next letter follows their own last one and two people
 * typing at one spot each write one run. A range keeps the framework's mapping.
 */
export const selectionKeepingSide = (before: Selection, tr: Transaction): Selection => {
  if (!(before instanceof TextSelection) || !before.empty) return before.map(tr.doc, tr.mapping);
  const kept = tr.mapping.mapResult(before.head, -1);
  // a caret inside replaced text goes to the replacement's end, after what the person had typed
  const pos = kept.deletedAcross ? tr.mapping.map(before.head, 1) : kept.pos;
  return TextSelection.near(tr.doc.resolve(pos), -1);
};

/**
 * A transaction on `state` that turns its document into `target`, touching only the region where
 * they differ, so the selection and decorations map across it.
 */
export const transactionTo = (state: EditorState, target: PMNode): Transaction => {
  const tr = state.tr;
  const from = state.doc;
  const start = from.content.findDiffStart(target.content);
  if (start === null) return tr;
  const end = from.content.findDiffEnd(target.content);
  let endFrom = end?.a ?? from.content.size;
  let endTarget = end?.b ?? target.content.size;
  // both ends may overshoot the start when the change repeats its neighbourhood
  const overlap = start - Math.min(endFrom, endTarget);
  if (overlap > 0) {
    endFrom += overlap;
    endTarget += overlap;
  }
  try {
    tr.replace(start, endFrom, target.slice(start, endTarget));
  } catch {
    // fall through to the whole-document replacement below
  }
  if (!tr.doc.eq(target)) {
    const whole = state.tr.replaceWith(0, from.content.size, target.content);
    return whole.setSelection(clampSelection(state.selection, whole.doc));
  }
  return tr;
};

/** The changed range of `tr`, in positions of the document before it, or null when none. */
const changedRange = (tr: Transaction): { from: number; to: number } | null => {
  let from = Infinity;
  let to = -Infinity;
  const maps = tr.mapping.maps;
  for (let i = 0; i < maps.length; i++) {
    // back to the first document through the steps before this one
    const back = tr.mapping.slice(0, i).invert();
    maps[i]!.forEach((oldStart, oldEnd) => {
      from = Math.min(from, back.map(oldStart, -1));
      to = Math.max(to, back.map(oldEnd, 1));
    });
  }
  return from <= to ? { from, to } : null;
};

/**
 * The list entry just before a person's caret, where it stood (`index`), and the offset in the
 * editor's HTML just after it (`offset`).
 */
type Anchor = { opID: ReturnType<RawText["entries"]>[number]["opID"]; index: number; offset: number };

const animationFrame = (run: () => void) => {
  // a hidden page gets no frames: the timer applies the change regardless
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    run();
  };
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(once);
  setTimeout(once, 50);
};

const FRAME_MS = 16;

/** Characters that make a change more than plain typed text. */
const NOT_PLAIN = /[<>&\r\n\u0000-\u001f]/;

/** The code-unit offset in the list's string just after the entry `index`. */
const offsetAfter = (entries: ReturnType<RawText["entries"]>, index: number, direct: boolean) => {
  if (direct) return index + 1;
  let offset = 0;
  for (let i = 0; i <= index; i++) offset += entries[i]!.value.length;
  return offset;
};

/** The entry this session wrote last, or null. */
const lastOwnEntry = (raw: RawText) => {
  const session = raw.core.node.currentSessionID;
  const entries = raw.entries();
  let best: { opID: Anchor["opID"]; index: number } | null = null;
  for (let index = 0; index < entries.length; index++) {
    const { opID } = entries[index]!;
    if (opID.sessionID !== session) continue;
    if (!best || opID.txIndex > best.opID.txIndex || (opID.txIndex === best.opID.txIndex && opID.changeIdx > best.opID.changeIdx)) {
      best = { opID, index };
    }
  }
  return best;
};

/** Every entry of the list is one code unit: an offset in its string is an entry index. */
const direct = (raw: RawText, length: number) => raw.entries().length === length;

/**
 * Keeps an editor and one collaborative rich text equal: every local document change writes the
 * blocks it changed as edits of the text; remote changes of the text are parsed and applied.
 *
 * The binding works on the text's own list (`$jazz.raw`) and keeps the HTML of the editor's document
 * (`known`, one string, the list's string while no remote change is pending). A local change is
 * written where its steps made it: the HTML of the changed blocks is compared with their old HTML,
 * the comparison held to the steps' range, so a letter typed among equal letters (another person's
 * space beside one's own) goes exactly where it was typed. Remote changes are read at most once per
 * animation frame (the first one at once), and only the blocks they touched are parsed again when
 * those parse back to the same text; the caret stays after the list entry that preceded it, so a
 * person's next letter follows their own last one.
 */
class CoRichTextBinding {
  private latest: RawText;
  private readonly html = new DocHtml();
  /** The stored HTML of `knownDoc`, the editor's document as the binding last saw it. */
  private known = "";
  private knownDoc: PMNode | null = null;
  /** Whether the list's string, when last read, was in written form (the HTML of its parse). */
  private formed = true;
  /** Whether the list holds `known` (false: a remote change or a misplaced write not applied yet). */
  private equal = false;
  /** The list's transaction count when the binding last wrote or read it. */
  private seenTransactions = -1;
  private anchor: Anchor | null = null;
  private writing = false;
  private scheduled = false;
  private lastApplied = -Infinity;
  private loaded = false;
  private editorView: EditorView | null = null;

  constructor(coRichText: CoRichText) {
    this.latest = coRichText.$jazz.raw;
  }

  private list() {
    return this.latest.core.getCurrentContent() as RawText;
  }
  private docIsKnown(doc: PMNode) {
    return this.knownDoc === doc;
  }
  private inStep(raw: RawText) {
    return this.equal && raw === this.latest && raw.totalValidTransactions === this.seenTransactions;
  }
  private seen(raw: RawText) {
    this.latest = raw;
    this.seenTransactions = raw.totalValidTransactions;
  }

  /** The anchor of a caret in `doc`, read on the list while it holds `known` (the HTML of `doc`). */
  private anchorOf(raw: RawText, doc: PMNode, selection: Selection): Anchor | null {
    if (!(selection instanceof TextSelection) || !selection.empty) return null;
    const offset = this.html.offsetOf(doc, selection.head);
    const entries = raw.entries();
    const isDirect = direct(raw, this.known.length);
    const { index } = entryAt(entries, offset, "down", isDirect);
    const entry = entries[index - 1];
    return entry ? { opID: entry.opID, index: index - 1, offset: offsetAfter(entries, index - 1, isDirect) } : null;
  }

  /** The caret in `doc` (whose HTML `text` is the list's string) just after the anchor entry. */
  private caretAfterAnchor(raw: RawText, doc: PMNode, text: string): Selection | null {
    if (!this.anchor) return null;
    const entries = raw.entries();
    const index = indexOfOp(entries, this.anchor.opID, this.anchor.index);
    if (index < 0) return null;
    const pos = this.html.posOf(doc, offsetAfter(entries, index, direct(raw, text.length)));
    return TextSelection.near(doc.resolve(Math.min(pos, doc.content.size)), -1);
  }

  private scheduleRemote() {
    if (this.scheduled || !this.editorView) return;
    this.scheduled = true;
    const view = this.editorView;
    const run = () => {
      this.scheduled = false;
      if (this.applyRemote(view)) this.lastApplied = performance.now();
    };
    // the first change of a frame at once; a burst waits for the next frame and ends on the newest
    if (performance.now() - this.lastApplied >= FRAME_MS) queueMicrotask(run);
    else animationFrame(run);
  }

  /** The document that `text` holds, parsing again only the blocks where it differs from `known`. */
  private targetOf(doc: PMNode, text: string): PMNode {
    const { html, known } = this;
    if (this.formed && this.docIsKnown(doc)) {
      const { start, end } = editWindow(known, text);
      // the blocks holding [start, end) of `known`, as offsets and positions
      let offset = 0;
      let pos = 0;
      let first: { offset: number; pos: number } | null = null;
      let last = { offset: known.length, pos: doc.content.size };
      for (let i = 0; i < doc.childCount; i++) {
        const node = doc.child(i);
        if (!first && start < offset + html.block(node).length) first = { offset, pos };
        offset += html.block(node).length;
        pos += node.nodeSize;
        if (first && offset >= end) {
          last = { offset, pos };
          break;
        }
      }
      first ??= { offset: known.length, pos: doc.content.size };
      const region = text.slice(first.offset, text.length - (known.length - last.offset));
      if (region.startsWith("<") && region.endsWith(">")) {
        const parsed = htmlToBlocks(region, doc.type.schema);
        let written = "";
        parsed.forEach((node) => (written += html.block(node)));
        if (written === region) {
          const content = doc.content.cut(0, first.pos).append(parsed).append(doc.content.cut(last.pos));
          try {
            const target = doc.type.create(doc.attrs, content);
            target.check();
            return target;
          } catch {
            // a document the schema does not accept: the whole text is parsed below
          }
        }
      }
    }
    return htmlToDoc(text, doc.type.schema);
  }

  /**
   * The common remote change, someone typing: plain characters replaced inside one text of `known`,
   * applied as a text step without parsing, when the changed block then writes exactly as `text`
   * holds it (else null, and the blocks are parsed).
   */
  private typedText(state: EditorState, text: string): Transaction | null {
    const { html, known } = this;
    const doc = state.doc;
    if (!this.formed || !this.docIsKnown(doc)) return null;
    const { start, end, insert } = editWindow(known, text);
    const removed = known.slice(start, end);
    if (NOT_PLAIN.test(insert) || NOT_PLAIN.test(removed)) return null;
    const from = html.posOf(doc, start);
    const $from = doc.resolve(from);
    if (!$from.parent.isTextblock || $from.parent.type.spec.code) return null;
    const to = from + removed.length;
    if (to > $from.end()) return null;
    // at a boundary between marks, typed text joins the side its offset lies on
    const before = html.offsetOf(doc, from) === start;
    const marks = (before ? $from.nodeBefore : $from.nodeAfter)?.marks ?? $from.marks();
    const tr = state.tr;
    if (insert) tr.replaceWith(from, to, state.schema.text(insert, marks));
    else tr.delete(from, to);
    // the block must write as the text holds it
    const index = $from.index(0);
    let offset = 0;
    for (let i = 0; i < index; i++) offset += html.block(doc.child(i)).length;
    const block = html.block(tr.doc.child(index));
    const oldBlock = html.block(doc.child(index));
    return text.startsWith(block, offset) && text.length - known.length === block.length - oldBlock.length ? tr : null;
  }

  /** Applies the list's text to the editor; returns whether the document changed. */
  private applyRemote(view: EditorView): boolean {
    if (view.isDestroyed) return false;
    const raw = this.list();
    // the text's value now, not the one of the notification that scheduled this
    const text = raw.toString();
    const doc = view.state.doc;
    if (text === this.known && this.docIsKnown(doc)) {
      this.equal = true;
      this.seen(raw);
      return false;
    }
    let tr = this.typedText(view.state, text);
    if (!tr) {
      const target = this.targetOf(doc, text);
      try {
        tr = transactionTo(view.state, target);
      } catch (error) {
        logger().debug("Remote change rebuilt the document", { error });
        const whole = view.state.tr.replaceWith(0, view.state.doc.content.size, target.content);
        tr = whole.setSelection(clampSelection(view.state.selection, whole.doc));
      }
    }
    this.known = this.html.whole(tr.doc);
    this.knownDoc = tr.doc;
    this.formed = this.equal = this.known === text;
    this.seen(raw);
    if (!tr.docChanged) return false;
    if (!tr.selectionSet) {
      const caret = this.equal ? this.caretAfterAnchor(raw, tr.doc, text) : null;
      tr.setSelection(caret ?? selectionKeepingSide(view.state.selection, tr));
    }
    view.dispatch(tr.setMeta(REMOTE_CHANGE_META, true).setMeta("addToHistory", false));
    return true;
  }

  /**
   * A local change of `known` (`start` to `end` replaced by `insert`) written onto a list that holds
   * a remote change the editor has not applied yet: the change is moved by the remote one, and an
   * insertion at the caret goes right after the caret's anchor entry.
   */
  private writeAroundRemote(raw: RawText, start: number, end: number, insert: string) {
    const text = raw.toString();
    const remote = editWindow(this.known, text);
    const delta = text.length - this.known.length;
    const map = (offset: number, side: "start" | "end") =>
      offset <= remote.start ? offset : offset >= remote.end ? offset + delta : side === "start" ? remote.start : remote.end + delta;
    const entries = raw.entries();
    const isDirect = entries.length === text.length;
    let from = entryAt(entries, map(start, "start"), "down", isDirect).index;
    let to = Math.max(from, entryAt(entries, map(end, "end"), "up", isDirect).index);
    if (start === end && this.anchor?.offset === start) {
      const index = indexOfOp(entries, this.anchor.opID, this.anchor.index);
      if (index >= 0) from = to = index + 1;
    }
    raw.core.pauseNotifyUpdate();
    try {
      if (to > from) raw.deleteRange({ from, to });
      if (insert.length > 0) raw.insertBefore(from, insert);
    } finally {
      raw.core.resumeNotifyUpdate();
    }
    const count = insert.length > 0 ? raw.toGraphemes(insert).length : 0;
    const last = raw.entries()[from + count - 1];
    if (count > 0 && last) this.anchor = { opID: last.opID, index: from + count - 1, offset: start + insert.length };
    else if (this.anchor) this.anchor = { ...this.anchor, offset: start };
  }

  /** Writes the blocks a local transaction changed onto the list, where its steps made the change. */
  private writeChangedBlocks(tr: Transaction, raw: RawText) {
    const { html, known } = this;
    const before = tr.before;
    const after = tr.doc;
    const blocks = changedBlocks(before, after);
    let regionStart = 0;
    let regionPos = 0;
    for (let i = 0; i < blocks.from; i++) {
      regionStart += html.block(before.child(i)).length;
      regionPos += before.child(i).nodeSize;
    }
    const oldRegion = html.blocks(before, blocks.from, blocks.toBefore);
    const newRegion = html.blocks(after, blocks.from, blocks.toAfter);
    let regionEndPos = regionPos;
    for (let i = blocks.from; i < blocks.toBefore; i++) regionEndPos += before.child(i).nodeSize;
    // the offsets of the old region where the steps made the change
    const range = changedRange(tr);
    let headCap = oldRegion.length;
    let tailCap = 0;
    if (range) {
      const from = Math.max(regionPos, Math.min(range.from, regionEndPos));
      const to = Math.max(from, Math.min(range.to, regionEndPos));
      headCap = html.offsetOf(before, from) - regionStart;
      tailCap = html.offsetOf(before, to, true) - regionStart;
    }
    const change = editWindow(oldRegion, newRegion, headCap, tailCap);
    const next = known.slice(0, regionStart) + newRegion + known.slice(regionStart + oldRegion.length);
    if (this.inStep(raw)) {
      const entries = raw.entries();
      const isDirect = direct(raw, known.length);
      const from = entryAt(entries, regionStart + change.start, "down", isDirect);
      const to = entryAt(entries, regionStart + change.end, "up", isDirect);
      const insert = next.slice(from.at, to.at + (next.length - known.length));
      this.equal = writeWindow(raw, from.index, to.index, insert);
    } else {
      this.writeAroundRemote(raw, regionStart + change.start, regionStart + change.end, change.insert);
      this.equal = false;
    }
    this.known = next;
  }

  /** Writes a local transaction onto the list. */
  private writeLocal(tr: Transaction) {
    const after = tr.doc;
    const raw = this.list();
    this.writing = true;
    try {
      if (!this.formed || !this.docIsKnown(tr.before)) {
        // the text was not in written form (or the editor was changed behind the binding): the whole
        // document is written, which repairs it
        this.known = this.html.whole(after);
        writeTextDiff(raw, this.known);
        this.formed = this.equal = true;
      } else {
        this.writeChangedBlocks(tr, raw);
      }
    } finally {
      this.writing = false;
    }
    this.knownDoc = after;
    this.seen(raw);
    if (this.equal) {
      this.anchor = this.anchorOf(raw, after, tr.selection);
    } else {
      // the list placed the letters elsewhere: the caret follows the last one written, wherever it is
      const own = lastOwnEntry(raw);
      if (own && tr.selection.empty) this.anchor = { ...own, offset: this.html.offsetOf(after, tr.selection.head) };
      this.scheduleRemote();
    }
  }

  /** The editor's first state: the text is the document, the editor's own initial content is never used. */
  init(state: EditorState) {
    if (this.loaded) return;
    this.loaded = true;
    const raw = this.list();
    const text = raw.toString();
    const doc = htmlToDoc(text, state.schema);
    const writable = state as unknown as { doc: PMNode; selection: Selection };
    writable.doc = doc;
    writable.selection = Selection.atStart(doc);
    this.known = this.html.whole(doc);
    this.knownDoc = doc;
    this.formed = this.equal = this.known === text;
    this.seen(raw);
  }

  apply(tr: Transaction) {
    if (tr.docChanged && !tr.getMeta(REMOTE_CHANGE_META)) {
      this.writeLocal(tr);
    } else if (tr.selectionSet || tr.docChanged) {
      const raw = this.list();
      this.anchor = this.docIsKnown(tr.doc) && this.inStep(raw) ? this.anchorOf(raw, tr.doc, tr.selection) : null;
    }
  }

  /** Follows the text's changes while `view` shows it; answers the function that stops. */
  attach(view: EditorView): () => void {
    this.editorView = view;
    const unsubscribe = this.latest.subscribe((value) => {
      this.latest = value as RawText;
      if (this.writing || (this.equal && this.latest.totalValidTransactions === this.seenTransactions)) return;
      this.scheduleRemote();
    });
    return () => {
      this.editorView = null;
      unsubscribe();
    };
  }
}

export const createCoRichTextSyncPlugin = (coRichText: CoRichText) => {
  const binding = new CoRichTextBinding(coRichText);
  return new Plugin({
    key: coRichTextSyncPluginKey,
    state: {
      init(_config, state) {
        binding.init(state);
        return null;
      },
      apply(tr) {
        binding.apply(tr);
        return null;
      },
    },
    view(view) {
      return { destroy: binding.attach(view) };
    },
  });
};

export type CoRichTextSyncOptions = { coRichText: CoRichText | null };

/** The editor extension of the sync binding for one collaborative rich text. */
export const CoRichTextSync = Extension.create<CoRichTextSyncOptions>({
  name: "coRichTextSync",

  addOptions() {
    return { coRichText: null };
  },

  addProseMirrorPlugins() {
    if (!this.options.coRichText) throw new Error("The rich-text sync needs a loaded rich text");
    return [createCoRichTextSyncPlugin(this.options.coRichText)];
  },
});
