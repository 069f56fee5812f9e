import { removeInlineStyles } from "@quendelworth/utils";
import { Extension } from "@tiptap/core";
import type { Mapping } from "@tiptap/pm/transform";
import { type EditorState, Plugin, PluginKey, type Selection, TextSelection, type Transaction } from "@tiptap/pm/state";
import { logger } from "./logging";

/** A detection result on its way into the document, tagged with the paste that started it. */
export type DetectedLanguage = { language: string; text: string; pasteId: number };

export type PasteRange = {
  from: number;
  to: number;
  /** The paste that produced this range; 0 for a drop, which starts no detection. */
  pasteId: number;
  /** Set once anything but the paste itself changed the pasted content. */
  edited: boolean;
};

export type PastePluginState = { pasteRange: PasteRange | null; language: DetectedLanguage | null };

export const pastePluginKey = new PluginKey<PastePluginState>("clipboard");

export const DETECTED_LANGUAGE_META = "detectedLanguage";

type Detector = typeof import("@quendelworth/detect-programming-language").detectProgrammingLanguage;

// The model and its runtime load on the first paste (or the app's warm-up), never with the editor.
let detector: Promise<Detector> | undefined;
const loadDetector = (): Promise<Detector> => {
  detector ??= import("@quendelworth/detect-programming-language").then((m) => m.detectProgrammingLanguage);
  return detector;
};

const toLf = (text: string) => text.replace(/\r\n?/g, "\n");

/** Whether a change replaced or removed content inside the range, or inserted strictly within it. */
function changesRange(mapping: Mapping, from: number, to: number): boolean {
  let start = from;
  let end = to;
  for (const map of mapping.maps) {
    let touched = false;
    map.forEach((oldStart, oldEnd) => {
      if (oldStart === oldEnd ? oldStart > start && oldStart < end : oldStart < end && oldEnd > start) touched = true;
    });
    if (touched) return true;
    start = map.map(start, 1);
    end = map.map(end, -1);
  }
  return false;
}

function nextRange(tr: Transaction, previous: PasteRange | null, before: Selection, pendingPasteId: number): PasteRange | null {
  const uiEvent = tr.getMeta("uiEvent") as string | undefined;
  if (uiEvent === "paste" || uiEvent === "drop") {
    const { from, to } = before;
    // The pasted content lands between the old selection's ends: the start keeps left of it, the end right.
    return {
      from: tr.mapping.map(from, -1),
      to: tr.mapping.map(to, 1),
      pasteId: uiEvent === "paste" ? pendingPasteId : 0,
      edited: false,
    };
  }
  if (!previous || !tr.docChanged) return previous;
  // Later changes: text typed right at either end stays outside, so the replacement never takes it.
  const from = tr.mapping.map(previous.from, 1);
  const to = Math.max(from, tr.mapping.map(previous.to, -1));
  const edited = previous.edited || (!tr.getMeta("appendedTransaction") && changesRange(tr.mapping, previous.from, previous.to));
  return { ...previous, from, to, edited };
}

/** The transaction that turns the paste's content into a code block, or null when it must stay. */
function codeBlockFor(state: EditorState, range: PasteRange | null, detected: DetectedLanguage): Transaction | null {
  if (!range || range.pasteId !== detected.pasteId) {
    logger().warn("pasteRange not found");
    return null;
  }
  const { schema } = state;
  const codeBlock = schema.nodes.codeBlock;
  if (!codeBlock || !schema.nodes.paragraph) return null;
  // Content edited or removed since the paste is the user's now: leave it.
  if (range.edited || range.from >= range.to || range.to > state.doc.content.size) return null;
  // Pasted into a code block already: it stays there.
  if (state.doc.resolve(range.from).parent.type.spec.code) return null;
  const text = toLf(detected.text);
  return state.tr
    .setSelection(TextSelection.create(state.doc, range.from, range.to))
    .replaceSelectionWith(codeBlock.create({ language: detected.language }, text ? schema.text(text) : null))
    .setMeta(DETECTED_LANGUAGE_META, null);
}

function createPastePlugin(): Plugin<PastePluginState> {
  let pasteCount = 0;
  let pendingPasteId = 0;

  return new Plugin<PastePluginState>({
    key: pastePluginKey,
    state: {
      init: () => ({ pasteRange: null, language: null }),
      apply(tr, previous, oldState) {
        const language = (tr.getMeta(DETECTED_LANGUAGE_META) as DetectedLanguage | null | undefined) ?? null;
        return { pasteRange: nextRange(tr, previous.pasteRange, oldState.selection, pendingPasteId), language };
      },
    },
    appendTransaction(transactions, _oldState, state) {
      const detected = transactions
        .map((tr) => tr.getMeta(DETECTED_LANGUAGE_META) as DetectedLanguage | null | undefined)
        .find((value) => value);
      return detected ? codeBlockFor(state, pastePluginKey.getState(state)?.pasteRange ?? null, detected) : null;
    },
    props: {
      transformPastedHTML: (html) => removeInlineStyles(html),
      handleDOMEvents: {
        // Runs before every plug-in's paste handler; never consumes the paste.
        paste(view, event) {
          const pasteId = ++pasteCount;
          pendingPasteId = pasteId;
          const text = event.clipboardData?.getData("text/plain") ?? "";
          if (!text) return false;
          loadDetector()
            .then((detect) => detect(text))
            .then((result) => {
              if (result) {
                logger().debug("Programming language detected", { ...result, textLength: text.length });
              } else {
                logger().debug("No programming language detected", { textLength: text.length });
              }
              if (view.isDestroyed) return;
              const detected: DetectedLanguage | null = result ? { language: result.language, text, pasteId } : null;
              view.dispatch(view.state.tr.setMeta(DETECTED_LANGUAGE_META, detected));
            })
            .catch((error: unknown) => {
              logger().error("Failed to detect programming language", { error });
            });
          return false;
        },
      },
    },
  });
}

/** Paste handling of every rich-text editor: pasted HTML loses its inline styles, and pasted code becomes a code block. */
export const QuendelPasteExtension = Extension.create({
  name: "quendelPaste",

  addProseMirrorPlugins() {
    return [createPastePlugin()];
  },
});
