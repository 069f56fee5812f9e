import { Extension } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, Selection, TextSelection, type EditorState, type Transaction } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import type { CoRichText } from "jazz-tools";
import { REMOTE_CHANGE_META } from "./extensions-link";
import { logger } from "./logging";
import { docToHtml, htmlToDoc } from "./serde";
import { writeTextDiff, type RawText } from "./text-diff";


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

/**
 * Keeps an editor and one collaborative rich text equal: every local document change writes the
 * whole document as a diff onto the text; every remote change of the text is parsed and applied.
 *
 * The binding works on the text's own list (`$jazz.raw`): its writes are the framework's diff edits
 * computed on the changed window only (text-diff.ts), and it listens to the list itself, so a
 * keystroke neither joins the whole list into a string nor builds a new text object to be ignored.
 */
export const createCoRichTextSyncPlugin = (coRichText: CoRichText) => {
  let latest: RawText = coRichText.$jazz.raw;
  let writing = false;
  let pending = false;
  let loaded = false;
  let editorView: EditorView | null = null;

  const applyRemote = (view: EditorView) => {
    pending = false;
    if (view.isDestroyed) return;
    // the text's value now, not the one of the notification that scheduled this
    const html = latest.toString();
    const target = htmlToDoc(html, view.state.schema);
    if (target.eq(view.state.doc)) return;
    let tr: Transaction;
    try {
      tr = transactionTo(view.state, target);
    } catch (error) {
      logger().debug("Remote change rebuilt the document", { error });
      const whole = view.state.tr.replaceWith(0, view.state.doc.content.size, target.content);
      tr = whole.setSelection(clampSelection(view.state.selection, whole.doc));
    }
    // a replacement of the whole document has placed the selection itself
    if (tr.docChanged && !tr.selectionSet) tr.setSelection(selectionKeepingSide(view.state.selection, tr));
    view.dispatch(tr.setMeta(REMOTE_CHANGE_META, true).setMeta("addToHistory", false));
  };

  /** After a local write: the list may have placed the edits elsewhere than the editor did. */
  const checkWritten = (view: EditorView, written: string) => {
    if (latest.toString() === written || pending) return;
    pending = true;
    queueMicrotask(() => applyRemote(view));
  };

  return new Plugin({
    key: coRichTextSyncPluginKey,

    state: {
      init(_config, state) {
        // the text is the document: the editor's own initial content is never used
        if (!loaded) {
          loaded = true;
          const doc = htmlToDoc(latest.toString(), state.schema);
          const writable = state as unknown as { doc: PMNode; selection: Selection };
          writable.doc = doc;
          writable.selection = Selection.atStart(doc);
        }
        return null;
      },
      apply(tr) {
        if (tr.docChanged && !tr.getMeta(REMOTE_CHANGE_META)) {
          const html = docToHtml(tr.doc);
          writing = true;
          try {
            writeTextDiff(latest, html);
          } finally {
            writing = false;
          }
          if (editorView) checkWritten(editorView, html);
        }
        return null;
      },
    },

    view(view) {
      editorView = view;
      const unsubscribe = latest.subscribe((value) => {
        latest = value as RawText;
        if (writing || pending) return;
        pending = true;
        queueMicrotask(() => applyRemote(view));
      });
      return {
        destroy() {
          editorView = null;
          unsubscribe();
        },
      };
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
