// Merging a title typed here with one typed elsewhere at the same time, so neither person's
// keystrokes are lost. The title is one plain string whose last writer wins; both sides merge
// the two edits against the title they started from, the same way, and so write the same text.

type Edit = { from: number; to: number; insert: string };

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/** The one replacement that turns `base` into `text`: its common head and tail kept, never split inside a character. */
export function editBetween(base: string, text: string): Edit {
  let head = 0;
  const most = Math.min(base.length, text.length);
  while (head < most && base.charCodeAt(head) === text.charCodeAt(head)) head++;
  if (head > 0 && head < most && isHighSurrogate(base.charCodeAt(head - 1))) head--;
  let tail = 0;
  while (tail < most - head && base.charCodeAt(base.length - 1 - tail) === text.charCodeAt(text.length - 1 - tail)) tail++;
  if (tail > 0 && tail < base.length - head && isLowSurrogate(base.charCodeAt(base.length - tail))) tail--;
  return { from: head, to: base.length - tail, insert: text.slice(head, text.length - tail) };
}

/** `base` with both edits applied; overlapping edits keep both texts, in an order that does not depend on who merges. */
export function mergeConcurrentText(base: string, mine: string, theirs: string): string {
  if (mine === theirs || theirs === base) return mine;
  if (mine === base) return theirs;
  const a = editBetween(base, mine);
  const b = editBetween(base, theirs);
  const [first, second] = a.from < b.from || (a.from === b.from && a.to < b.to) ? [a, b] : [b, a];
  const touching = first.to > second.from || (first.from === second.from && first.to === second.to);
  if (!touching) {
    return base.slice(0, first.from) + first.insert + base.slice(first.to, second.from) + second.insert + base.slice(second.to);
  }
  const from = Math.min(a.from, b.from);
  const to = Math.max(a.to, b.to);
  const [x, y] = [a.insert, b.insert].sort();
  return base.slice(0, from) + x + y + base.slice(to);
}

const editCost = (from: string, to: string) => {
  const edit = editBetween(from, to);
  return edit.to - edit.from + edit.insert.length;
};

const MAX_BASES = 64;

/**
 * Keeps a field's text while the person types, against a value that others change too.
 * A value from elsewhere is merged against the text it most likely grew from: the last value
 * received, or one of the texts written here since, whichever is closest to it.
 */
export class MergedText {
  private text: string;
  /** The last value received, then every text written here since. */
  private bases: string[];

  constructor(initial: string) {
    this.text = initial;
    this.bases = [initial];
  }

  get value() {
    return this.text;
  }

  /** The person typed: the text to write to the record. */
  type(text: string): string {
    this.text = text;
    this.bases.push(text);
    if (this.bases.length > MAX_BASES) this.bases.splice(1, 1);
    return text;
  }

  /** The record changed: the text to show, and what to write back when the merge differs from the record. */
  receive(received: string): { value: string; write: string | null } {
    // our own writes coming back
    if (received === this.text || this.bases.indexOf(received) > 0) return { value: this.text, write: null };
    let base = this.bases[0]!;
    let best = editCost(base, received);
    for (const candidate of this.bases.slice(1)) {
      const cost = editCost(candidate, received);
      if (cost <= best) [base, best] = [candidate, cost];
    }
    const merged = mergeConcurrentText(base, this.text, received);
    this.text = merged;
    this.bases = merged === received ? [received] : [received, merged];
    return { value: merged, write: merged === received ? null : merged };
  }
}
