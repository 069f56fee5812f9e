import SearchableMap from "minisearch/SearchableMap";

/**
 * A full-text index of short documents made of a few fields, for search as a person types.
 *
 * A query word matches an indexed word exactly, as its beginning, as any other part of it (from three
 * letters) or with typos (from four letters: one edit, two from eight letters; swapping two neighbouring
 * letters is one edit). Words of one or two letters match only beginnings of words. Documents holding more
 * of the query's words come first; then the sum over the query's words of each one's best match (an earlier
 * field above a later one, then exact, beginning, part, one typo, two typos); then the documents' order.
 *
 * The fuzzy-search library's radix tree finds the exact, beginning and typo candidates. What it has no fast
 * form for is ours: the parts of words (a scan of every word joined in one string), the reading of texts
 * (words are found in place and looked up in a hash table of our own, without a string per word) and the
 * ranking over flat posting lists.
 */

export const SUBSTRING_MIN_LENGTH = 3;
export const TYPO_MIN_LENGTH = 4;
export const TWO_TYPOS_MIN_LENGTH = 8;
/** Longer query words (a pasted hash, say) are matched without typos: their swapped forms would be many. */
export const TYPO_MAX_LENGTH = 40;

/** How a word matched a query word; higher is better. */
export const Match = { TwoTypos: 1, OneTypo: 2, Substring: 3, Prefix: 4, Exact: 5 } as const;
export type Match = (typeof Match)[keyof typeof Match];
/** Every match in a field outranks every match in the fields after it. */
const FIELD_STEP = 5;

/** The typos allowed in a query word of this length. */
export const typosFor = (length: number) =>
  length > TYPO_MAX_LENGTH ? 0 : length >= TWO_TYPOS_MIN_LENGTH ? 2 : length >= TYPO_MIN_LENGTH ? 1 : 0;

// Words are runs of letters, digits and combining marks; each UTF-16 unit's kind is looked up once.
const WORD_CHARACTER = /^[\p{L}\p{N}\p{M}]$/u;
const unitKinds = new Uint8Array(0x10000);
const astralKinds = new Map<number, boolean>();
/** The length of the word character at `at` (a surrogate pair counts two), or 0 for a separator. */
function wordUnits(text: string, at: number): number {
  const unit = text.charCodeAt(at);
  let kind = unitKinds[unit]!;
  if (kind === 0) {
    kind = unitKinds[unit] = unit >= 0xd800 && unit < 0xdc00 ? 3 : WORD_CHARACTER.test(String.fromCharCode(unit)) ? 1 : 2;
  }
  if (kind !== 3) return kind === 1 ? 1 : 0;
  const point = text.codePointAt(at)!;
  if (point < 0x10000) return 0;
  let word = astralKinds.get(point);
  if (word === undefined) astralKinds.set(point, (word = WORD_CHARACTER.test(String.fromCodePoint(point))));
  return word ? 2 : 0;
}

/** Calls `each(start, end)` for every word of `text`. */
function forEachWord(text: string, each: (start: number, end: number) => void) {
  let at = 0;
  while (at < text.length) {
    let units = wordUnits(text, at);
    if (units === 0) {
      at++;
      continue;
    }
    const start = at;
    do at += units;
    while (at < text.length && (units = wordUnits(text, at)) !== 0);
    each(start, at);
  }
}

/** The lower-case words of a text. */
export function wordsOf(text: string): string[] {
  const lower = text.toLowerCase();
  const words: string[] = [];
  forEachWord(lower, (start, end) => words.push(lower.slice(start, end)));
  return words;
}

const hashOf = (text: string, start: number, end: number) => {
  let hash = 0x811c9dc5 | 0;
  for (let i = start; i < end; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return hash;
};

/**
 * Edit distance with neighbouring letters swapped as one edit (optimal string alignment), or `max + 1`
 * when it is more than `max`.
 */
export function editDistance(a: string, b: string, max: number): number {
  if (Math.abs(a.length - b.length) > max) return max + 1;
  let before = new Int32Array(b.length + 1);
  let last = Int32Array.from({ length: b.length + 1 }, (_, j) => j);
  let row = new Int32Array(b.length + 1);
  for (let i = 1; i <= a.length; i++) {
    row[0] = i;
    let least = i;
    const ai = a.charCodeAt(i - 1);
    for (let j = 1; j <= b.length; j++) {
      const bj = b.charCodeAt(j - 1);
      let d = Math.min(last[j]! + 1, row[j - 1]! + 1, last[j - 1]! + (ai === bj ? 0 : 1));
      if (i > 1 && j > 1 && ai === b.charCodeAt(j - 2) && a.charCodeAt(i - 2) === bj) d = Math.min(d, before[j - 2]! + 1);
      row[j] = d;
      if (d < least) least = d;
    }
    if (least > max) return max + 1;
    [before, last, row] = [last, row, before];
  }
  return Math.min(last[b.length]!, max + 1);
}

const swap = (word: string, i: number) => word.slice(0, i) + word.charAt(i + 1) + word.charAt(i) + word.slice(i + 2);
/** The word with one pair of neighbouring letters swapped, each way. */
const oneSwaps = (word: string) => Array.from({ length: Math.max(0, word.length - 1) }, (_, i) => swap(word, i));
/** The word with two pairs of neighbouring letters swapped. */
function twoSwaps(word: string): string[] {
  const out: string[] = [];
  for (let i = 0; i + 1 < word.length; i++) {
    const once = swap(word, i);
    for (let j = i + 2; j + 1 < word.length; j++) out.push(swap(once, j));
  }
  return out;
}

const growInts = (from: Int32Array<ArrayBuffer>, least: number): Int32Array<ArrayBuffer> => {
  if (from.length >= least) return from;
  const to = new Int32Array(Math.max(least, 2 * from.length, 64));
  to.set(from);
  return to;
};

/** One field's posting lists: a packed part laid by `compact`, and lists of the documents added since. */
type FieldPostings = {
  /** Word w's packed slots are `packed[starts[w]] ..` for `counts[w]` entries; words after `starts` have none. */
  starts: Int32Array;
  counts: Int32Array;
  packed: Int32Array;
  added: (number[] | undefined)[];
};

export class WordIndex {
  private readonly fieldCount: number;
  /** The words by number, their hashes, and a table of open addressing from hash to word number + 1. */
  private readonly names: string[] = [];
  private hashes = new Int32Array(0);
  private table = new Int32Array(1 << 12);
  private tree = new SearchableMap<number>();
  /** Every word once, each followed by "\n", for the scan for parts of words; `joinedStarts[k]` is word k's offset. */
  private joined = "";
  private pending: number[] = [];
  private joinedStarts: number[] = [];
  private joinedWords: number[] = [];
  private readonly fields: FieldPostings[];
  private addedCount = 0;
  private packedCount = 0;
  /** Per field, per slot: the distinct word numbers of the document in that field. */
  private readonly docWords: (Int32Array | undefined)[][];
  /** Per word: how many documents hold it, in any field, counted once per field. */
  private holders = new Int32Array(0);
  /** Words no document holds: `unused` of them still in the table and the tree, the `dropped` ones taken out. */
  private unused = 0;
  private dropped = new Uint8Array(0);
  private droppedCount = 0;
  private rank = new Int32Array(0);
  private readonly freeSlots: number[] = [];
  private slotCount = 0;
  /** The count of documents indexed. */
  size = 0;
  // scratch space: the last text that held each word while reading, and per slot the query and query word that reached it
  private seen = new Int32Array(0);
  private stamp = 0;
  private scratch = new Int32Array(256);
  private wordMark = new Int32Array(0);
  private queryMark = new Int32Array(0);
  private hits = new Int32Array(0);
  private score = new Int32Array(0);
  private pass = 0;

  /** Indexes documents of `fieldCount` fields, the first the most important. */
  constructor(fieldCount: number) {
    this.fieldCount = fieldCount;
    this.fields = Array.from({ length: fieldCount }, () => ({ starts: new Int32Array(0), counts: new Int32Array(0), packed: new Int32Array(0), added: [] }));
    this.docWords = Array.from({ length: fieldCount }, () => []);
  }

  /** Indexes documents (`fields[f]` is the text of field f) and returns their slots; they rank last until `order`. */
  addAll(documents: readonly (readonly string[])[]): number[] {
    const slots = documents.map((fields) => this.read(fields));
    this.compact();
    return slots;
  }

  /** Indexes one document, as `addAll` does. */
  add(fields: readonly string[]): number {
    const slot = this.read(fields);
    for (let field = 0; field < this.fieldCount; field++) {
      const { added } = this.fields[field]!;
      for (const number of this.docWords[field]![slot]!) (added[number] ??= []).push(slot);
      this.addedCount += this.docWords[field]![slot]!.length;
    }
    if (this.addedCount > Math.max(4096, this.packedCount / 8)) this.compact();
    return slot;
  }

  /** Takes the document in `slot` out. */
  remove(slot: number) {
    if (!this.docWords[0]![slot]) return;
    for (let field = 0; field < this.fieldCount; field++) {
      const { starts, counts, packed, added } = this.fields[field]!;
      for (const number of this.docWords[field]![slot]!) {
        if (--this.holders[number]! === 0) this.unused++;
        const list = added[number];
        const at = list ? list.lastIndexOf(slot) : -1;
        if (list && at >= 0) {
          list[at] = list[list.length - 1]!;
          list.pop();
          this.addedCount--;
          continue;
        }
        if (number >= starts.length) continue;
        const start = starts[number]!;
        const end = start + counts[number]!;
        const found = packed.lastIndexOf(slot, end - 1);
        if (found < start) continue;
        packed[found] = packed[end - 1]!;
        counts[number]!--;
        this.packedCount--;
      }
      this.docWords[field]![slot] = undefined;
    }
    this.freeSlots.push(slot);
    this.size--;
    // many words gone: lay the table, the tree and the joined text again from the words still held
    if (this.unused > 1000 && 2 * this.unused > this.names.length - this.droppedCount) this.relayWords();
  }

  /** The documents' order, best first; it decides between documents that match equally well. */
  order(slots: readonly number[]) {
    slots.forEach((slot, at) => (this.rank[slot] = at));
  }

  /** The slots of the best `limit` documents for `query`. */
  search(query: string, limit: number): number[] {
    const queryWords = [...new Set(wordsOf(query))];
    if (queryWords.length === 0 || this.size === 0 || limit <= 0) return [];
    this.flushJoined();
    const { wordMark, queryMark, hits, score } = this;
    const queryPass = ++this.pass;
    const reached: number[] = [];
    const reach = (slot: number, value: number, wordPass: number) => {
      if (wordMark[slot] === wordPass) return;
      wordMark[slot] = wordPass;
      if (queryMark[slot] !== queryPass) {
        queryMark[slot] = queryPass;
        hits[slot] = 0;
        score[slot] = 0;
        reached.push(slot);
      }
      hits[slot] = hits[slot]! + 1;
      score[slot] = score[slot]! + value;
    };
    for (const word of queryWords) {
      // the query word's lists by the value of a match in them; a document counts its best one, so the lists
      // are read best first, and the kinds of match are looked for only as their lists come up
      const byValue: number[][] = [];
      const found = new Set<number>();
      const place = (number: number, match: Match) => {
        if (number < 0 || found.has(number)) return;
        found.add(number);
        for (let field = 0; field < this.fieldCount; field++) (byValue[match + (this.fieldCount - 1 - field) * FIELD_STEP] ??= []).push(field, number);
      };
      const stages = [() => this.wholeAndBeginnings(word, place), () => this.parts(word, place), () => this.typos(word, place)];
      let staged = 0;
      const wordPass = ++this.pass;
      for (let value = this.fieldCount * FIELD_STEP; value > 0; value--) {
        const match = ((value - 1) % FIELD_STEP) + 1;
        const stage = match >= Match.Prefix ? 1 : match === Match.Substring ? 2 : 3;
        while (staged < stage) stages[staged++]!();
        const lists = byValue[value];
        if (!lists) continue;
        for (let i = 0; i < lists.length; i += 2) {
          const { starts, counts, packed, added } = this.fields[lists[i]!]!;
          const number = lists[i + 1]!;
          if (number < starts.length) {
            const end = starts[number]! + counts[number]!;
            for (let at = starts[number]!; at < end; at++) reach(packed[at]!, value, wordPass);
          }
          const list = added[number];
          if (list) for (const slot of list) reach(slot, value, wordPass);
        }
        // one word: the documents not reached yet match worse than every one reached
        if (queryWords.length === 1 && reached.length >= limit) break;
      }
    }
    const { rank } = this;
    const before = (a: number, b: number) =>
      hits[a] !== hits[b] ? hits[a]! > hits[b]! : score[a] !== score[b] ? score[a]! > score[b]! : rank[a]! < rank[b]!;
    const top: number[] = [];
    for (const slot of reached) {
      if (top.length === limit && !before(slot, top[limit - 1]!)) continue;
      let at = top.length;
      while (at > 0 && before(slot, top[at - 1]!)) at--;
      top.splice(at, 0, slot);
      if (top.length > limit) top.pop();
    }
    return top;
  }

  private wholeAndBeginnings(word: string, place: (number: number, match: Match) => void) {
    place(this.numberOf(word), Match.Exact);
    for (const [, number] of this.tree.atPrefix(word)) place(number, Match.Prefix);
  }

  private parts(word: string, place: (number: number, match: Match) => void) {
    if (word.length >= SUBSTRING_MIN_LENGTH) this.scanParts(word, (number) => place(number, Match.Substring));
  }

  /**
   * The words within the typos allowed. The tree counts a swap of neighbouring letters as two edits, so
   * swaps are tried on the query word: one swap and one edit more, or two swaps.
   */
  private typos(word: string, place: (number: number, match: Match) => void) {
    const typos = typosFor(word.length);
    if (typos === 0) return;
    const found = (matches: Map<string, [number, number]>) => {
      for (const [name, [number]] of matches) {
        const distance = editDistance(word, name, typos);
        if (distance > 0 && distance <= typos) place(number, distance === 1 ? Match.OneTypo : Match.TwoTypos);
      }
    };
    found(this.tree.fuzzyGet(word, typos));
    for (const swapped of oneSwaps(word)) {
      if (swapped === word) continue;
      if (typos === 1) place(this.numberOf(swapped), Match.OneTypo);
      else found(this.tree.fuzzyGet(swapped, 1));
    }
    if (typos === 2) for (const swapped of twoSwaps(word)) if (swapped !== word) place(this.numberOf(swapped), Match.TwoTypos);
  }

  /** Calls `found` with each word holding `part` after its first letter. */
  private scanParts(part: string, found: (number: number) => void) {
    const { joined, joinedStarts: starts } = this;
    let at = joined.indexOf(part);
    while (at !== -1) {
      // the word the place falls in: the last start at or before it
      let lo = 0;
      let hi = starts.length;
      while (hi - lo > 1) {
        const mid = (lo + hi) >>> 1;
        if (starts[mid]! <= at) lo = mid;
        else hi = mid;
      }
      if (at > starts[lo]!) found(this.joinedWords[lo]!);
      at = joined.indexOf(part, lo + 1 < starts.length ? starts[lo + 1]! : joined.length);
    }
  }

  /** Reads a document's fields into a slot: its distinct words per field, new words numbered. */
  private read(fields: readonly string[]): number {
    const slot = this.freeSlots.pop() ?? this.slotCount++;
    if (slot >= this.rank.length) this.grow(slot + 1);
    for (let field = 0; field < this.fieldCount; field++) {
      const text = fields[field]!.toLowerCase();
      const here = ++this.stamp;
      let count = 0;
      forEachWord(text, (start, end) => {
        const hash = hashOf(text, start, end);
        let number = this.find(text, start, end, hash);
        if (number < 0) number = this.newWord(text.slice(start, end), hash, ~number);
        if (this.seen[number] === here) return;
        this.seen[number] = here;
        if (count === this.scratch.length) this.scratch = growInts(this.scratch, count + 1);
        this.scratch[count++] = number;
      });
      const words = this.scratch.slice(0, count);
      for (const number of words) if (this.holders[number]!++ === 0) this.unused--;
      this.docWords[field]![slot] = words;
    }
    this.rank[slot] = this.size++;
    return slot;
  }

  /** The number of the word at `text[start..end)`, or the bitwise complement of its free place in the table. */
  private find(text: string, start: number, end: number, hash: number): number {
    const { table, names, hashes } = this;
    const mask = table.length - 1;
    for (let at = hash & mask; ; at = (at + 1) & mask) {
      const entry = table[at]!;
      if (entry === 0) return ~at;
      const number = entry - 1;
      if (hashes[number] === hash && names[number]!.length === end - start && text.startsWith(names[number]!, start)) return number;
    }
  }

  /** The word's number, or -1. */
  private numberOf(word: string): number {
    const number = this.find(word, 0, word.length, hashOf(word, 0, word.length));
    return number < 0 ? -1 : number;
  }

  private newWord(word: string, hash: number, at: number): number {
    const number = this.names.length;
    this.names.push(word);
    this.hashes = growInts(this.hashes, number + 1);
    this.hashes[number] = hash;
    this.seen = growInts(this.seen, number + 1);
    this.holders = growInts(this.holders, number + 1);
    if (this.dropped.length <= number) {
      const dropped = new Uint8Array(Math.max(64, 2 * this.dropped.length, number + 1));
      dropped.set(this.dropped);
      this.dropped = dropped;
    }
    this.unused++;
    this.table[at] = number + 1;
    if (2 * (this.names.length - this.droppedCount) > this.table.length) this.layTable(this.table.length * 2);
    this.tree.set(word, number);
    this.pending.push(number);
    return number;
  }

  /** The table again, of the words not dropped. */
  private layTable(size: number) {
    const table = new Int32Array(size);
    const mask = size - 1;
    this.names.forEach((_, number) => {
      if (this.dropped[number]) return;
      let at = this.hashes[number]! & mask;
      while (table[at] !== 0) at = (at + 1) & mask;
      table[at] = number + 1;
    });
    this.table = table;
  }

  /** Packs every field's lists again from the documents' words. */
  private compact() {
    const slots = this.slotCount;
    for (let field = 0; field < this.fieldCount; field++) {
      const docWords = this.docWords[field]!;
      const counts = new Int32Array(this.names.length);
      let total = 0;
      for (let slot = 0; slot < slots; slot++) {
        const words = docWords[slot];
        if (!words) continue;
        for (const number of words) counts[number]!++;
        total += words.length;
      }
      const starts = new Int32Array(this.names.length);
      for (let number = 1; number < starts.length; number++) starts[number] = starts[number - 1]! + counts[number - 1]!;
      const fill = starts.slice();
      const packed = new Int32Array(total);
      for (let slot = 0; slot < slots; slot++) {
        const words = docWords[slot];
        if (words) for (const number of words) packed[fill[number]!++] = slot;
      }
      this.fields[field] = { starts, counts, packed, added: [] };
      if (field === 0) this.packedCount = 0;
      this.packedCount += total;
    }
    this.addedCount = 0;
  }

  /** Adds the words numbered since the last query to the joined text. */
  private flushJoined() {
    if (this.pending.length === 0) return;
    let offset = this.joined.length;
    for (const number of this.pending) {
      this.joinedStarts.push(offset);
      this.joinedWords.push(number);
      offset += this.names[number]!.length + 1;
    }
    this.joined += this.pending.map((number) => this.names[number]).join("\n") + "\n";
    this.pending = [];
  }

  /** The table, the tree and the joined text again, of the words some document holds. */
  private relayWords() {
    const held: number[] = [];
    for (let number = 0; number < this.names.length; number++) {
      if (this.holders[number]! > 0) held.push(number);
      else if (!this.dropped[number]) {
        this.dropped[number] = 1;
        this.droppedCount++;
      }
    }
    this.layTable(this.table.length);
    this.tree = new SearchableMap<number>();
    for (const number of held) this.tree.set(this.names[number]!, number);
    this.joined = "";
    this.joinedStarts = [];
    this.joinedWords = [];
    this.pending = held;
    this.unused = 0;
  }

  private grow(least: number) {
    this.rank = growInts(this.rank, least);
    this.wordMark = growInts(this.wordMark, least);
    this.queryMark = growInts(this.queryMark, least);
    this.hits = growInts(this.hits, least);
    this.score = growInts(this.score, least);
  }
}
