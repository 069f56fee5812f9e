import { describe, expect, it } from "vitest";
import { editDistance, WordIndex, wordsOf } from "./word-index";

describe("words", () => {
  it.each([
    ["Hello, World!", ["hello", "world"]],
    ["e-mail node.js C++ don't", ["e", "mail", "node", "js", "c", "don", "t"]],
    ["Café naïve 日本語 Ärger", ["café", "naïve", "日本語", "ärger"]],
    ["`code` **bold** [link](https://x.org/a_b)", ["code", "bold", "link", "https", "x", "org", "a", "b"]],
    ["emoji😀between 𝔘nicode", ["emoji", "between", "𝔘nicode"]],
    ["  \n\t ", []],
  ])("%j has the words %j", (text, words) => {
    expect(wordsOf(text)).toEqual(words);
  });
});

describe("edit distance", () => {
  it.each([
    ["lighthouse", "lihgthouse", 2, 1],
    ["moorings", "moorigns", 2, 1],
    ["moorings", "mooirgns", 2, 2],
    ["lamp", "lmap", 1, 1],
    ["lamp", "lamb", 1, 1],
    ["lamp", "lamps", 1, 1],
    ["kitten", "sitting", 3, 3],
    ["kitten", "sitting", 2, 3],
    ["abc", "abc", 0, 0],
    ["", "abc", 5, 3],
    ["harbour", "hraobur", 1, 2],
  ])("%s to %s within %i is %i", (a, b, max, distance) => {
    expect(editDistance(a, b, max)).toBe(distance);
    expect(editDistance(b, a, max)).toBe(distance);
  });
});

// The rules written out plainly, over every word of every document: the index must rank exactly so.
function osa(a: string, b: string): number {
  const d = Array.from({ length: a.length + 1 }, (_, i) => Array.from({ length: b.length + 1 }, (_, j) => (i === 0 ? j : j === 0 ? i : 0)));
  for (let i = 1; i <= a.length; i++) {
    for (let j = 1; j <= b.length; j++) {
      d[i]![j] = Math.min(d[i - 1]![j]! + 1, d[i]![j - 1]! + 1, d[i - 1]![j - 1]! + (a[i - 1] === b[j - 1] ? 0 : 1));
      if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) d[i]![j] = Math.min(d[i]![j]!, d[i - 2]![j - 2]! + 1);
    }
  }
  return d[a.length]![b.length]!;
}
const values = new Map<string, number>();
function matchValue(query: string, word: string): number {
  const key = `${query} ${word}`;
  let value = values.get(key);
  if (value === undefined) values.set(key, (value = plainMatchValue(query, word)));
  return value;
}
function plainMatchValue(query: string, word: string): number {
  if (word === query) return 5;
  if (word.startsWith(query)) return 4;
  if (query.length >= 3 && word.includes(query)) return 3;
  const allowed = query.length >= 8 ? 2 : query.length >= 4 ? 1 : 0;
  const distance = allowed ? osa(query, word) : Infinity;
  return distance <= allowed ? 3 - distance : 0;
}
function reference(docs: Map<number, string[]>, order: number[], query: string, limit: number): number[] {
  const queryWords = [...new Set(wordsOf(query))];
  const ranked = order.flatMap((slot, rank) => {
    let hits = 0;
    let score = 0;
    for (const q of queryWords) {
      let best = 0;
      docs.get(slot)!.forEach((text, field) => {
        for (const word of wordsOf(text)) {
          const value = matchValue(q, word);
          if (value) best = Math.max(best, value + (field === 0 ? 5 : 0));
        }
      });
      if (best) {
        hits++;
        score += best;
      }
    }
    return hits ? [{ slot, rank, hits, score }] : [];
  });
  ranked.sort((a, b) => b.hits - a.hits || b.score - a.score || a.rank - b.rank);
  return ranked.slice(0, limit).map((r) => r.slot);
}

const seeded = (seed: number) => () => ((seed = (seed * 1664525 + 1013904223) >>> 0) / 2 ** 32);

describe("word index", () => {
  // Words from a few syllables, so parts, beginnings and typos of each other abound and scores often tie.
  const random = seeded(11);
  const syllables = ["ka", "lo", "mi", "ren", "tu", "sha", "vel", "dor", "es", "tor", "a"];
  const vocabulary = Array.from({ length: 150 }, () =>
    Array.from({ length: 1 + Math.floor(random() * 4) }, () => syllables[Math.floor(random() * syllables.length)]).join(""),
  );
  const pick = () => vocabulary[Math.floor(vocabulary.length ** random()) - 1]!;
  const text = (n: number) => Array.from({ length: n }, pick).join(random() < 0.3 ? ", " : " ");
  const queries = [
    ...vocabulary.slice(0, 30).flatMap((word) => [1, 2, 3, 5].map((length) => word.slice(0, length))),
    ...vocabulary.slice(0, 20).map((word) => word.slice(1, 5)),
    ...vocabulary.slice(0, 20).map((word) => (word.length > 3 ? word.charAt(1) + word.charAt(0) + word.slice(2) : word + "x")),
    ...vocabulary.slice(0, 20).map((word, i) => `${word} ${vocabulary[(i * 7) % vocabulary.length]!.slice(0, 4)}`),
    ...vocabulary.slice(0, 10).map((word) => `${word.toUpperCase()} ${word} ${pick()}`),
    "kalomi tu", "dorvelsha", "ka ka", "zzz", "...",
  ];

  it("ranks as the rules say through additions, removals, reorderings and repacking", () => {
    const index = new WordIndex(2);
    const docs = new Map<number, string[]>();
    let order: number[] = [];
    const check = () => {
      for (const query of queries) expect([query, index.search(query, 15)]).toEqual([query, reference(docs, order, query, 15)]);
    };
    // a first build of many, then one at a time (enough to repack the lists), each new one first
    const first = Array.from({ length: 120 }, () => [random() < 0.7 ? text(2) : "", text(10 + Math.floor(random() * 30))]);
    index.addAll(first).forEach((slot, i) => docs.set(slot, first[i]!));
    order = [...docs.keys()];
    index.order(order);
    check();
    for (let i = 0; i < 250; i++) {
      const fields = [text(2), text(20)];
      const slot = index.add(fields);
      docs.set(slot, fields);
      order = [slot, ...order];
      if (i % 3 === 0) {
        const gone = order.splice(Math.floor(random() * order.length), 1)[0]!;
        index.remove(gone);
        docs.delete(gone);
      }
    }
    index.order(order);
    check();
    // the order alone changes: older documents move ahead
    order = [...order.slice(100), ...order.slice(0, 100)];
    index.order(order);
    check();
  });

  it("matches a very long query word exactly, by its beginning or part, but not with typos", () => {
    const long = "ab".repeat(3000);
    const index = new WordIndex(2);
    const slots = index.addAll([["", `${long} tail`], ["", `x${long}y`], ["", `${long.slice(0, -1)}c`]]);
    index.order(slots);
    expect(index.search(long, 5)).toEqual([slots[0], slots[1]]);
    expect(index.search(long.slice(0, 4000), 5)).toEqual([slots[0], slots[2], slots[1]]);
  });

  it("forgets words no document holds once many are gone, and still finds the rest and new ones", () => {
    const index = new WordIndex(2);
    const slots = index.addAll(Array.from({ length: 80 }, (_, i) => ["", Array.from({ length: 20 }, (_, j) => `u${i}w${j}`).join(" ") + " shared"]));
    index.order(slots);
    slots.slice(0, 70).forEach((slot) => index.remove(slot));
    const fresh = index.add(["", "u3w4 latecomer"]);
    index.order([fresh, ...slots.slice(70)]);
    // "u3w4" is also part of "u73w4"
    expect(index.search("u3w4", 5)).toEqual([fresh, slots[73]]);
    expect(index.search("u5w5", 5)).toEqual([slots[75]]);
    expect(index.search("u5w", 5)).toEqual([]);
    // one typo away from "u75w19": the other kept documents' "u7.w19"
    expect(index.search("u75w19", 20)).toEqual([75, 70, 71, 72, 73, 74, 76, 77, 78, 79].map((i) => slots[i]));
    expect(index.search("comer", 5)).toEqual([fresh]);
    expect(index.search("shared", 20)).toEqual(slots.slice(70));
    expect(index.size).toBe(11);
  });
});
