import { calcPatch } from "fast-myers-diff";
import type { CoRichText } from "jazz-tools";

/**
 * Writing a whole string onto a collaborative text as the few grapheme edits that differ.
 *
 * The sync framework's `applyDiff` joins the whole list into a string, splits both whole strings into
 * graphemes and runs a Myers diff over them: on a long note most of a keystroke. Here only the window
 * around the change is split and diffed; the common head and tail are matched against the list's own
 * entries (its graphemes), never joined or split. The edits are the ones `applyDiff` makes (same
 * patches, applied through the text's own delete and insert calls in the same order, notifications
 * paused as it does), so other people's concurrent edits outside and inside the changed region survive
 * as they did before.
 */

/** The synced text's own list (the framework's raw plain text). */
export type RawText = CoRichText["$jazz"]["raw"];

/** Delete the graphemes `from` to `to` (exclusive), then insert `insert` at `from`. */
export type GraphemePatch = [from: number, to: number, insert: string[]];

type Entry = { readonly value: string };

const CR = 13;
const LF = 10;

/**
 * The characters (InCB=Linker: the viramas of Devanagari, Bengali, Gujarati, Oriya, Telugu and
 * Malayalam) after which the text's segmenter (unicode-segmenter, through cojson) carries state over
 * any distance: once one has been read, a later pair of conjunct consonants may be joined however far
 * away it is. Texts holding one are diffed whole (split like the framework does), so their graphemes
 * come out as the framework's; every other text's segmentation only looks at neighbours.
 */
const LINKERS = /[\u094d\u09cd\u0acd\u0b4d\u0c4d\u0d4d]/;

/**
 * Whether a grapheme boundary lies between two code units whatever comes before or after them, and
 * segmentation restarted there finds what segmentation of the whole string does: both ASCII and not
 * CR followed by LF. No rule joins an ASCII character to a neighbour (ASCII holds no extending,
 * prepended, spacing, joining, regional-indicator, pictographic, Hangul or conjunct character), and
 * an ASCII character ends every run that a rule counts back over (regional indicators, emoji
 * sequences), leaving only the conjunct state that `LINKERS` rules out.
 */
const asciiPair = (text: string, at: number) => {
  const before = text.charCodeAt(at - 1);
  const after = text.charCodeAt(at);
  return before < 0x80 && after < 0x80 && !(before === CR && after === LF);
};

/** A cut of `text` at `at` after which segmentation of `text.slice(at)` matches the whole text's. */
const safeHeadCut = (text: string, at: number) => at === 0 || at === text.length || asciiPair(text, at);

/** A cut before a tail `text.slice(at)` whose graphemes do not depend on what precedes it. */
const safeTailCut = (text: string, at: number) =>
  at === text.length || (text.charCodeAt(at) < 0x80 && (at === 0 || asciiPair(text, at)));

const values = (entries: readonly Entry[]) => entries.map((entry) => entry.value);

const patchesOf = (before: string[], after: string[], offset: number) => {
  const patches: GraphemePatch[] = [];
  for (const [from, to, insert] of calcPatch(before, after)) patches.push([from + offset, to + offset, insert]);
  return patches;
};

/**
 * The grapheme patches that turn the list `entries` (the text's graphemes, in order) into `next`,
 * ascending, as the framework's `applyDiff` computes them: a Myers diff of the graphemes of the text
 * against the graphemes of `next` (split by `split`, the text's own segmenter).
 *
 * The common head and tail are cut at grapheme boundaries that are boundaries of both strings (the
 * text's entries on one side, an ASCII pair or an end of `next` on the other) and never reach into the
 * first grapheme that differs, so the diff of the window yields the same patches, shifted, as the
 * diff of the whole strings: the diff itself strips the same common head and tail before its search.
 * When the list's entries are not the segmentation of its own string (two graphemes that merged after
 * a concurrent edit), the patches are those against the entries, which is where the edits have to
 * land; the framework would diff against the re-split string and misplace them.
 */
export const graphemePatches = (
  entries: readonly Entry[],
  next: string,
  split: (text: string) => string[],
): GraphemePatch[] => {
  const n = entries.length;

  // the head: whole entries that `next` starts with
  let head = 0;
  let headEnd = 0;
  while (head < n) {
    const value = entries[head]!.value;
    if (value.length === 1 ? next[headEnd] !== value : !next.startsWith(value, headEnd)) break;
    headEnd += value.length;
    head++;
  }
  if (head === n && headEnd === next.length) return [];
  if (LINKERS.test(next)) return patchesOf(values(entries), split(next), 0);

  // `common`: the code units the text and `next` have in common at the start
  let common = headEnd;
  let textLength = headEnd;
  if (head < n) {
    const value = entries[head]!.value;
    let i = 0;
    while (i < value.length && common < next.length && value.charCodeAt(i) === next.charCodeAt(common)) {
      i++;
      common++;
    }
    for (let k = head; k < n; k++) textLength += entries[k]!.value.length;
  }

  // back the head off to a boundary that is one of `next` too
  let from = head;
  let fromAt = headEnd;
  while (!safeHeadCut(next, fromAt)) {
    from--;
    fromAt -= entries[from]!.value.length;
  }

  // the tail: whole entries that `next` ends with, all of them after the common start
  let to = n;
  let toAt = textLength;
  let nextToAt = next.length;
  while (to > from) {
    const value = entries[to - 1]!.value;
    const at = nextToAt - value.length;
    if (at <= common || toAt - value.length <= common) break;
    if (value.length === 1 ? next[at] !== value : !next.startsWith(value, at)) break;
    to--;
    toAt -= value.length;
    nextToAt = at;
  }
  // then forward to a boundary that is one of `next` too
  while (!safeTailCut(next, nextToAt)) {
    nextToAt += entries[to]!.value.length;
    to++;
  }

  const before = values(entries.slice(from, to));
  if (before.some((value) => LINKERS.test(value))) return patchesOf(values(entries), split(next), 0);
  return patchesOf(before, split(next.slice(fromAt, nextToAt)), from);
};

/**
 * Writes `next` onto the text as the edits that differ: deletions and insertions through the text's
 * own calls, last patch first, with change notifications held until all are written (one
 * notification, as `applyDiff` sends). Returns whether anything was written.
 */
export const writeTextDiff = (raw: RawText, next: string): boolean => {
  const patches = graphemePatches(raw.entries(), next, (text) => raw.toGraphemes(text));
  if (patches.length === 0) return false;
  raw.core.pauseNotifyUpdate();
  try {
    for (let i = patches.length - 1; i >= 0; i--) {
      const [from, to, insert] = patches[i]!;
      if (to > from) raw.deleteRange({ from, to });
      if (insert.length > 0) raw.insertBefore(from, insert.join(""));
    }
  } finally {
    raw.core.resumeNotifyUpdate();
  }
  return true;
};

/**
 * The window of `before` that an edit replaced to give `after`: `start` and `end` in `before`, the
 * text `insert` from `after`. The common head reaches at most to `headCap` and the common tail at
 * most back to `tailCap` (offsets in `before` where the edit is known to have been made), so among
 * equal characters the edit stays where it was made: typing a letter after the same letter, or at a
 * spot where another person's equal letter already stands.
 */
export const editWindow = (before: string, after: string, headCap = before.length, tailCap = 0) => {
  const most = Math.min(before.length, after.length);
  let head = 0;
  const headMost = Math.min(most, headCap);
  while (head < headMost && before.charCodeAt(head) === after.charCodeAt(head)) head++;
  let tail = 0;
  const tailMost = Math.min(most - head, before.length - Math.max(tailCap, head));
  while (tail < tailMost && before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)) {
    tail++;
  }
  return { start: head, end: before.length - tail, insert: after.slice(head, after.length - tail) };
};

/** Whether two op ids name one insertion. */
export const sameOp = (a: OpID, b: OpID) =>
  a.txIndex === b.txIndex && a.changeIdx === b.changeIdx && a.sessionID === b.sessionID;

type OpID = ReturnType<RawText["entries"]>[number]["opID"];

/**
 * Where the list entry `opID` stands now, searched outwards from `near` (where it stood when last
 * seen), or -1 when it is gone.
 */
export const indexOfOp = (entries: readonly { opID: OpID }[], opID: OpID, near: number): number => {
  const n = entries.length;
  const from = Math.max(0, Math.min(near, n - 1));
  for (let d = 0; from - d >= 0 || from + d < n; d++) {
    if (from + d < n && sameOp(entries[from + d]!.opID, opID)) return from + d;
    if (d > 0 && from - d >= 0 && sameOp(entries[from - d]!.opID, opID)) return from - d;
  }
  return -1;
};

/**
 * The entry index of the code-unit offset `offset` of the list's string: `index` is the first entry
 * at or after it, `at` that entry's offset. An offset inside an entry (a grapheme of several code
 * units) gives that entry with `round` "down", the next one with "up". `direct`: every entry is one
 * code unit, so the offset is the index.
 */
export const entryAt = (
  entries: readonly Entry[],
  offset: number,
  round: "down" | "up",
  direct: boolean,
): { index: number; at: number } => {
  if (direct) return { index: offset, at: offset };
  let at = 0;
  for (let index = 0; index < entries.length; index++) {
    if (at >= offset) return { index, at };
    const next = at + entries[index]!.value.length;
    if (next > offset) return round === "down" ? { index, at } : { index: index + 1, at: next };
    at = next;
  }
  return { index: entries.length, at };
};

/**
 * Writes one window onto the list: the entries `from` to `to` (exclusive) are replaced by `insert`,
 * as grapheme edits of that window (`graphemePatches`), notifications held until all are written.
 * Returns whether the list holds the written graphemes where they were written (a neighbour stamped
 * later may have taken their place).
 */
export const writeWindow = (raw: RawText, from: number, to: number, insert: string): boolean => {
  const entries = raw.entries();
  const patches = graphemePatches(entries.slice(from, to), insert, (text) => raw.toGraphemes(text));
  if (patches.length === 0) return true;
  let expected = entries.length;
  raw.core.pauseNotifyUpdate();
  try {
    for (let i = patches.length - 1; i >= 0; i--) {
      const [start, end, graphemes] = patches[i]!;
      if (end > start) raw.deleteRange({ from: from + start, to: from + end });
      if (graphemes.length > 0) raw.insertBefore(from + start, graphemes.join(""));
      expected += graphemes.length - (end - start);
    }
  } finally {
    raw.core.resumeNotifyUpdate();
  }
  const after = raw.entries();
  if (after.length !== expected) return false;
  let shift = 0;
  for (const [start, end, graphemes] of patches) {
    const at = from + start + shift;
    for (let k = 0; k < graphemes.length; k++) if (after[at + k]?.value !== graphemes[k]) return false;
    shift += graphemes.length - (end - start);
  }
  return true;
};
