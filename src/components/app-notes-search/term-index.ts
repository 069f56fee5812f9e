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

export class TermIndex {
  readonly size: number;
  private readonly fields: readonly string[];
  /** term -> term number; the tree is filled in the order terms first occur, as the library fills its own. */
  private readonly terms = new SearchableMap<number>();
  /** Per field, per term number: the documents holding the term (ascending) and its count in each. */
  private readonly docs: number[][][];
  private readonly freqs: number[][][];
  /** Per field: each document's length term of BM25+ (from its count of distinct tokens against their mean). */
  private readonly norms: Float64Array[];
  /** Recent query terms' passes, by the options they ran with: typing a query repeats all but its last word. */
  private readonly passes = new Map<TermQueryOptions, Map<string, TermPass>>();
  // scratch space of queries: a mark per document says it was reached in the current pass
  private readonly termScore: Float64Array;
  private readonly total: Float64Array;
  private readonly termMark: Int32Array;
  private readonly allMark: Int32Array;
  private pass = 0;

  /** `documents[i][f]` is the text of field `fields[f]` of document i. */
  constructor(fields: readonly string[], documents: readonly (readonly string[])[]) {
    this.fields = fields;
    this.size = documents.length;
    this.docs = fields.map(() => []);
    this.freqs = fields.map(() => []);
    const lengths = fields.map(() => new Float64Array(documents.length));
    const avgLengths = fields.map(() => 0);
    const numbers = new Map<string, number>();
    // each spelling of a token once: its term number (-1 for none) and the last field that held it
    const spellings = new Map<string, number>();
    const spellingTerm: number[] = [];
    const spellingSeen: number[] = [];
    for (let doc = 0; doc < documents.length; doc++) {
      const values = documents[doc]!;
      for (let field = 0; field < fields.length; field++) {
        const tokens = tokenize(values[field]!);
        const here = doc * fields.length + field + 1;
        const docs = this.docs[field]!;
        const freqs = this.freqs[field]!;
        let length = 0;
        for (const token of tokens) {
          let spelling = spellings.get(token);
          if (spelling === undefined) {
            spelling = spellings.size;
            spellings.set(token, spelling);
            const term = token.toLowerCase();
            let number = term ? numbers.get(term) : -1;
            if (number === undefined) {
              number = numbers.size;
              numbers.set(term, number);
              this.terms.set(term, number);
            }
            spellingTerm.push(number);
            spellingSeen.push(0);
          }
          // the length is the count of distinct spellings, the empty one included
          if (spellingSeen[spelling] !== here) {
            spellingSeen[spelling] = here;
            length++;
          }
          const number = spellingTerm[spelling]!;
          if (number < 0) continue;
          const list = docs[number];
          if (!list) {
            docs[number] = [doc];
            freqs[number] = [1];
          } else if (list[list.length - 1] === doc) {
            freqs[number]![list.length - 1]!++;
          } else {
            list.push(doc);
            freqs[number]!.push(1);
          }
        }
        lengths[field]![doc] = length;
        avgLengths[field] = (avgLengths[field]! * doc + length) / (doc + 1);
      }
    }
    this.norms = lengths.map((field, id) => field.map((length) => lengthNorm(length, avgLengths[id]!)));
    this.termScore = new Float64Array(this.size);
    this.total = new Float64Array(this.size);
    this.termMark = new Int32Array(this.size);
    this.allMark = new Int32Array(this.size);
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
