import SearchableMap from "minisearch/SearchableMap";

/**
 * A compact full-text index with the fuzzy-search library's matching and ranking: its tokenizer, its radix
 * tree for prefix and typo matches, its BM25+ scores, term weights and AND combination, and its order for
 * equal scores. Postings are flat arrays per term and field and scores are summed in typed arrays, so a query
 * costs a pass over the postings of its terms instead of a map entry and an object per document and term.
 */

const SPACE_OR_PUNCTUATION = /[\n\r\p{Z}\p{P}]+/u;
const BM25 = { k: 1.2, b: 0.7, d: 0.5 };
const WEIGHTS = { fuzzy: 0.45, prefix: 0.375 };

export type TermQueryOptions = {
  /** The fields to search, by name; every field when missing. */
  fields?: readonly string[];
  prefix: (term: string) => boolean;
  /** A fraction of the term's length, an edit count, or false. */
  fuzzy: (term: string) => number | false;
  maxFuzzy: number;
  boost: Readonly<Record<string, number>>;
};

export type TermHit = { doc: number; score: number };

const tokenize = (text: string) => text.split(SPACE_OR_PUNCTUATION);

// BM25+ in two halves, each computed once: the term's weight by how many documents hold it, and the
// document's length against the field's mean
const invDocFreq = (matchingCount: number, totalCount: number) => Math.log(1 + (totalCount - matchingCount + 0.5) / (matchingCount + 0.5));
const lengthNorm = (fieldLength: number, avgFieldLength: number) => BM25.k * (1 - BM25.b + (BM25.b * fieldLength) / avgFieldLength);

/** A query term's documents and scores, in the order they were reached. */
type TermPass = { docs: number[]; scores: Float64Array };
const CACHED_TERMS = 16;

/** A document of `TermIndex.update`: the slot of one kept as it was, or the field texts of a new one. */
export type TermDocument = number | readonly string[];

export class TermIndex {
  /** The count of documents indexed. */
  size = 0;
  private readonly fields: readonly string[];
  /** term -> term number; the tree is filled in the order terms first occur, as the library fills its own. */
  private terms = new SearchableMap<number>();
  private readonly numbers = new Map<string, number>();
  private readonly names: string[] = [];
  private readonly freeNumbers: number[] = [];
  /** Per field, per term number: the slots holding the term (in document order) and its count in each. */
  private readonly docs: (number[] | undefined)[][];
  private readonly freqs: (number[] | undefined)[][];
  /** Per slot: its place in document order, its distinct term numbers in first-occurrence order, its lengths. */
  private position = new Int32Array(0);
  private readonly docTerms: (Int32Array | undefined)[] = [];
  private readonly lengths: number[][];
  /** Slots given back by removed documents. */
  private readonly freeSlots: number[] = [];
  private slotCount = 0;
  /** Per field, per slot: the document's length term of BM25+ (from its count of distinct tokens against their mean). */
  private norms: Float64Array[];
  /** Recent query terms' passes, by the options they ran with: typing a query repeats all but its last word. */
  private readonly passes = new Map<TermQueryOptions, Map<string, TermPass>>();
  // scratch space of queries: a mark per document says it was reached in the current pass
  private termScore = new Float64Array(0);
  private total = new Float64Array(0);
  private termMark = new Int32Array(0);
  private allMark = new Int32Array(0);
  private pass = 0;

  /** `documents[i][f]` is the text of field `fields[f]` of document i; document i gets slot i. */
  constructor(fields: readonly string[], documents: readonly (readonly string[])[]) {
    this.fields = fields;
    this.docs = fields.map(() => []);
    this.freqs = fields.map(() => []);
    this.lengths = fields.map(() => []);
    this.norms = fields.map(() => new Float64Array(0));
    this.update(documents, []);
  }

  /**
   * Takes `removed` slots out and indexes `next` in its order: the index then answers as one built anew from
   * the same texts in that order. Returns each document's slot, or null (changing nothing) when the kept
   * documents are not in their earlier order, which only a new index can follow.
   */
  update(next: readonly TermDocument[], removed: readonly number[]): number[] | null {
    let last = -1;
    for (const doc of next) {
      if (typeof doc !== "number") continue;
      if (this.position[doc]! < last) return null;
      last = this.position[doc]!;
    }
    const first = this.names.length === 0;
    for (const slot of removed) this.removeDoc(slot);
    // places first, so postings can be kept in document order
    const slots = next.map((doc) => (typeof doc === "number" ? doc : (this.freeSlots.pop() ?? this.slotCount++)));
    if (this.slotCount > this.position.length) this.grow(Math.max(this.slotCount, 2 * this.position.length));
    slots.forEach((slot, at) => (this.position[slot] = at));
    // each spelling of a token once: its term number (-1 for none) and the last field that held it
    const spellings = new Map<string, number>();
    const spellingTerm: number[] = [];
    const spellingSeen: number[] = [];
    // per term number: the last field and document that held it, and its place in that field's list
    const termField: number[] = [];
    const termDoc: number[] = [];
    const termAt: number[] = [];
    let here = 0;
    for (let at = 0; at < next.length; at++) {
      const values = next[at]!;
      if (typeof values === "number") continue;
      const slot = slots[at]!;
      const seenTerms: number[] = [];
      for (let field = 0; field < this.fields.length; field++) {
        here++;
        const counts: number[] = [];
        const order: number[] = [];
        let length = 0;
        for (const token of tokenize(values[field]!)) {
          let spelling = spellings.get(token);
          if (spelling === undefined) {
            spelling = spellingTerm.length;
            spellings.set(token, spelling);
            const term = token.toLowerCase();
            spellingTerm.push(term ? this.termNumber(term) : -1);
            spellingSeen.push(0);
          }
          // the length is the count of distinct spellings, the empty one included
          if (spellingSeen[spelling] !== here) {
            spellingSeen[spelling] = here;
            length++;
          }
          const number = spellingTerm[spelling]!;
          if (number < 0) continue;
          if (termField[number] === here) {
            counts[termAt[number]!]!++;
            continue;
          }
          termField[number] = here;
          termAt[number] = order.length;
          order.push(number);
          counts.push(1);
          if (termDoc[number] !== at + 1) {
            termDoc[number] = at + 1;
            seenTerms.push(number);
          }
        }
        for (let i = 0; i < order.length; i++) this.addPosting(field, order[i]!, slot, counts[i]!);
        this.lengths[field]![slot] = length;
      }
      this.docTerms[slot] = Int32Array.from(seenTerms);
    }
    this.size = slots.length;
    // the means as a build in this order sums them, then each document's norm
    this.norms = this.lengths.map((lengths, field) => {
      let avg = 0;
      slots.forEach((slot, doc) => (avg = (avg * doc + lengths[slot]!) / (doc + 1)));
      const norms = this.norms[field]!;
      for (const slot of slots) norms[slot] = lengthNorm(lengths[slot]!, avg);
      return norms;
    });
    // the tree again, its terms in the order they now first occur: its order decides ties and sums
    const terms = new SearchableMap<number>();
    if (first) {
      // a first build numbered its terms in that order
      this.names.forEach((name, number) => terms.set(name, number));
    } else {
      // a term first occurs in the first document of one of its postings: only those documents are read
      const firsts = new Set<number>();
      for (const lists of this.docs) for (const list of lists) if (list) firsts.add(list[0]!);
      const inTree = new Uint8Array(this.names.length);
      for (const slot of [...firsts].sort((a, b) => this.position[a]! - this.position[b]!)) {
        for (const number of this.docTerms[slot]!) {
          if (inTree[number]) continue;
          inTree[number] = 1;
          terms.set(this.names[number]!, number);
        }
      }
    }
    this.terms = terms;
    this.passes.clear();
    return slots;
  }

  private termNumber(term: string): number {
    let number = this.numbers.get(term);
    if (number === undefined) {
      number = this.freeNumbers.pop() ?? this.names.length;
      this.numbers.set(term, number);
      this.names[number] = term;
    }
    return number;
  }

  /** The first place in `list` whose document comes at or after `position`. */
  private seek(list: readonly number[], position: number): number {
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (this.position[list[mid]!]! < position) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  private addPosting(field: number, number: number, slot: number, count: number) {
    const list = this.docs[field]![number];
    if (!list) {
      this.docs[field]![number] = [slot];
      this.freqs[field]![number] = [count];
      return;
    }
    const freqs = this.freqs[field]![number]!;
    const position = this.position[slot]!;
    if (this.position[list[list.length - 1]!]! < position) {
      list.push(slot);
      freqs.push(count);
      return;
    }
    const at = this.seek(list, position);
    list.splice(at, 0, slot);
    freqs.splice(at, 0, count);
  }

  private removeDoc(slot: number) {
    const terms = this.docTerms[slot];
    if (!terms) return;
    for (const number of terms) {
      let held = false;
      for (let field = 0; field < this.fields.length; field++) {
        const list = this.docs[field]![number];
        if (!list) continue;
        const at = this.seek(list, this.position[slot]!);
        if (list[at] === slot) {
          list.splice(at, 1);
          this.freqs[field]![number]!.splice(at, 1);
        }
        if (list.length) held = true;
        else this.docs[field]![number] = this.freqs[field]![number] = undefined;
      }
      if (!held) {
        this.numbers.delete(this.names[number]!);
        this.freeNumbers.push(number);
      }
    }
    this.docTerms[slot] = undefined;
    this.freeSlots.push(slot);
  }

  private grow(capacity: number) {
    const wider = <T extends Int32Array | Float64Array>(from: T, make: (n: number) => T) => {
      const to = make(capacity);
      to.set(from);
      return to;
    };
    const ints = (n: number) => new Int32Array(n);
    const floats = (n: number) => new Float64Array(n);
    this.position = wider(this.position, ints);
    this.norms = this.norms.map((norms) => wider(norms, floats));
    this.termScore = floats(capacity);
    this.total = floats(capacity);
    this.termMark = wider(this.termMark, ints);
    this.allMark = wider(this.allMark, ints);
  }

  /** Documents holding every term of `query`, best first, at most `limit`; equal scores keep the library's order. */
  search(query: string, options: TermQueryOptions, limit: number): TermHit[] {
    const queryTerms = tokenize(query)
      .map((term) => term.toLowerCase())
      .filter((term) => !!term);
    if (queryTerms.length === 0 || this.size === 0) return [];
    const fields = (options.fields ?? this.fields).map((name) => ({
      id: this.fields.indexOf(name),
      boost: options.boost[name] || 1,
    }));
    let order: number[] = [];
    const firstPass = this.pass + 1;
    this.pass += queryTerms.length;
    for (let i = 0; i < queryTerms.length; i++) {
      const { docs, scores } = this.termPass(queryTerms[i]!, options, fields);
      const { total, allMark } = this;
      if (i === 0) {
        for (let j = 0; j < docs.length; j++) {
          total[docs[j]!] = scores[j]!;
          allMark[docs[j]!] = firstPass;
        }
        order = docs;
      } else {
        // AND: the documents of this term that held every earlier one, in this term's order
        const before = firstPass + i - 1;
        const kept: number[] = [];
        for (let j = 0; j < docs.length; j++) {
          const doc = docs[j]!;
          if (allMark[doc] !== before) continue;
          total[doc] = total[doc]! + scores[j]!;
          allMark[doc] = before + 1;
          kept.push(doc);
        }
        order = kept;
      }
      if (order.length === 0) return [];
    }
    const quality = new Set(queryTerms).size;
    // the best `limit` by score; a later document with the same score goes behind (a stable sort's order)
    const top: TermHit[] = [];
    for (const doc of order) {
      const score = this.total[doc]! * quality;
      if (top.length === limit && !(score > top[limit - 1]!.score)) continue;
      let at = top.length;
      while (at > 0 && top[at - 1]!.score < score) at--;
      top.splice(at, 0, { doc, score });
      if (top.length > limit) top.pop();
    }
    return top;
  }

  /** One query term with its prefix and typo matches: the documents reached, in first-reach order, and their scores. */
  private termPass(term: string, options: TermQueryOptions, fields: { id: number; boost: number }[]): TermPass {
    let cache = this.passes.get(options);
    if (!cache) this.passes.set(options, (cache = new Map()));
    const cached = cache.get(term);
    if (cached) {
      cache.delete(term);
      cache.set(term, cached);
      return cached;
    }
    const mark = ++this.pass;
    const touched: number[] = [];
    const { k, d } = BM25;
    const add = (number: number | undefined, weight: number) => {
      if (number === undefined) return;
      for (const field of fields) {
        const docs = this.docs[field.id]![number];
        if (!docs) continue;
        const norms = this.norms[field.id]!;
        const count = docs.length;
        const factor = weight * 1 * field.boost * 1;
        const idf = invDocFreq(count, this.size);
        const termFreqs = this.freqs[field.id]![number]!;
        for (let i = 0; i < count; i++) {
          const doc = docs[i]!;
          const termFreq = termFreqs[i]!;
          const score = factor * (idf * (d + (termFreq * (k + 1)) / (termFreq + norms[doc]!)));
          if (this.termMark[doc] === mark) {
            this.termScore[doc] = this.termScore[doc]! + score;
          } else {
            this.termMark[doc] = mark;
            this.termScore[doc] = score;
            touched.push(doc);
          }
        }
      }
    };
    add(this.terms.get(term), 1);
    const fuzzy = options.fuzzy(term);
    const maxDistance = fuzzy === false ? 0 : fuzzy < 1 ? Math.min(options.maxFuzzy, Math.round(term.length * fuzzy)) : fuzzy;
    const typos = maxDistance ? this.terms.fuzzyGet(term, maxDistance) : undefined;
    if (options.prefix(term)) {
      for (const [match, number] of this.terms.atPrefix(term)) {
        const distance = match.length - term.length;
        if (!distance) continue;
        typos?.delete(match);
        add(number, (WEIGHTS.prefix * match.length) / (match.length + 0.3 * distance));
      }
    }
    if (typos) {
      for (const [match, [number, distance]] of typos) {
        if (!distance) continue;
        add(number, (WEIGHTS.fuzzy * match.length) / (match.length + distance));
      }
    }
    const scores = new Float64Array(touched.length);
    for (let i = 0; i < touched.length; i++) scores[i] = this.termScore[touched[i]!]!;
    const pass = { docs: touched, scores };
    cache.set(term, pass);
    if (cache.size > CACHED_TERMS) cache.delete(cache.keys().next().value!);
    return pass;
  }
}
