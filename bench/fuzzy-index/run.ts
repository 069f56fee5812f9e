// The quick-open index over 1,000 and 10,000 notes of 300 words, beside the fuzzy-search library's own
// search (prefix and fuzzy on) over the same notes, in this run:
// - the time per query of a fixed set (whole words, beginnings, parts of words, typos, two letters, several
//   words; each the median of three rounds), p50 and p95 over the set, and the ratio of the library's to the index's;
// - a first build (every note converted to markdown, then indexed), a fresh build of notes whose markdown
//   is known from an earlier build, and a refresh after one edited note (it moves to the front, newest
//   first), each the median of several.
import MiniSearch from "minisearch";
import { NoteIndex, NoteTextCache, noteEntity, type NoteSearchEntity, type NoteSource, type TimingRecord } from "../../src/components/app-notes-search/fuzzy-index";
import { median, percentile, seededRandom } from "@quendelworth/utils/bench-stats";

const rng = seededRandom;

// A vocabulary like a work journal's: a few dozen common words and twenty thousand rarer ones, drawn by a
// Zipf-like law so that common words come up in most notes and rare ones in a few.
const COMMON = (
  "the and for with that this from have will about meeting plan review team customer design release budget " +
  "roadmap notes call follow next week today project issue update draft idea question decision risk goal"
).split(" ");
const syllables = ["ka", "lo", "mi", "ren", "tu", "sha", "vel", "dor", "qui", "ban", "es", "tor", "li", "nam", "gro", "pex", "ing", "st"];
const vocabRandom = rng(42);
const rare = new Set<string>();
while (rare.size < 20_000) {
  rare.add(Array.from({ length: 2 + Math.floor(vocabRandom() * 3) }, () => syllables[Math.floor(vocabRandom() * syllables.length)]).join(""));
}
const WORDS = [...COMMON, ...rare];
// rank ~ 1 / u: index = floor(WORDS.length ** u) - 1 gives a heavy head and a long tail
const zipf = (random: () => number) => WORDS[Math.min(WORDS.length - 1, Math.floor(WORDS.length ** random()) - 1)]!;

function noteHtml(random: () => number, n: number): string {
  const word = () => zipf(random);
  const paragraphs: string[] = [];
  let left = 300 - 3;
  while (left > 0) {
    const size = Math.min(left, 30 + Math.floor(random() * 30));
    paragraphs.push(`<p>${Array.from({ length: size }, word).join(" ")}</p>`);
    left -= size;
  }
  return `<h1>${word()} ${word()} ${n}</h1>${paragraphs.join("")}`;
}

/** Twenty queries of each kind, drawn from the words the notes use. */
function querySet(seed: number) {
  const random = rng(seed);
  const pick = (min: number) => {
    for (;;) {
      const word = zipf(random);
      if (word.length >= min) return word;
    }
  };
  const at = (n: number) => Math.floor(random() * n);
  const typo = (word: string) => {
    const i = at(word.length - 1);
    const kind = at(3);
    if (kind === 0) return word.slice(0, i) + word[i + 1] + word[i] + word.slice(i + 2);
    if (kind === 1) return word.slice(0, i) + "x" + word.slice(i + 1);
    return word.slice(0, i) + word.slice(i + 1);
  };
  const kinds: Record<string, () => string> = {
    word: () => pick(3),
    prefix: () => pick(6).slice(0, 3 + at(3)),
    part: () => {
      const word = pick(7);
      const length = 3 + at(3);
      return word.slice(1 + at(word.length - length - 1)).slice(0, length);
    },
    typo: () => typo(pick(5)),
    "two letters": () => pick(2).slice(0, 2),
    "several words": () => `${pick(3)} ${pick(4)}${random() < 0.5 ? ` ${pick(5).slice(0, 4)}` : ""}`,
  };
  return Object.entries(kinds).flatMap(([kind, make]) => Array.from({ length: 20 }, () => ({ kind, text: make() })));
}

const pct = percentile;
const fmt = (ms: number) => (ms >= 100 ? `${ms.toFixed(0)} ms` : `${ms.toFixed(2)} ms`);
const timed = (fn: () => unknown) => {
  const start = performance.now();
  fn();
  return performance.now() - start;
};

function run(count: number) {
  const random = rng(count);
  const sources: NoteSource[] = Array.from({ length: count }, (_, i) => {
    const html = noteHtml(random, i);
    return { id: `note-${i}`, deleted: false, updatedAt: 1, html: () => html };
  });
  console.log(`quick-open index, ${count} notes of 300 words`);

  // first build: every note converted, then indexed
  const phases: Record<string, number> = {};
  const texts = new NoteTextCache();
  const index = new NoteIndex(sources, (r: TimingRecord) => (phases[r.opKind] = r.duration), texts);
  const markdown = phases["fuzzy-index-parse-notes"]!;
  const first = markdown + phases["fuzzy-index-create"]!;

  const entities = sources.map(noteEntity).filter((e): e is NoteSearchEntity => e !== null);
  const libraryBuild = timed(() => {
    const mini = new MiniSearch<NoteSearchEntity>({ fields: ["title", "content"], searchOptions: { prefix: true, fuzzy: 0.2 } });
    mini.addAll(entities);
    library = mini;
  });

  // the same queries through both, after a warm-up with other queries
  const queries = querySet(7);
  const librarySearch = (text: string) => library!.search(text).slice(0, 20);
  for (const { text } of querySet(8).slice(0, 60)) {
    index.search(text);
    librarySearch(text);
  }
  // each query's time is the median of three rounds over the set; one search's rounds, then the other's, so
  // that neither collects the other's garbage
  const rounds = (search: (text: string) => unknown) => {
    const runs = [0, 1, 2].map(() => queries.map(({ text }) => timed(() => search(text))));
    return queries.map((_, i) => median(runs.map((run) => run[i]!)));
  };
  const ours = rounds(index.search);
  const theirs = rounds(librarySearch);
  const line = (label: string, a: number[], b: number[]) =>
    `  ${label.padEnd(14)} p50 ${fmt(median(a)).padStart(9)} (library ${fmt(median(b)).padStart(9)}, ${(median(b) / median(a)).toFixed(0).padStart(4)}x)` +
    `  p95 ${fmt(pct(a, 95)).padStart(9)} (library ${fmt(pct(b, 95)).padStart(9)}, ${(pct(b, 95) / pct(a, 95)).toFixed(0).padStart(4)}x)`;
  console.log(line("all queries", ours, theirs));
  for (const kind of new Set(queries.map((q) => q.kind))) {
    const of = (samples: number[]) => samples.filter((_, i) => queries[i]!.kind === kind);
    console.log(line(kind, of(ours), of(theirs)));
  }

  // refreshes that each edit another note, then fresh builds of notes whose markdown is known
  let current = sources;
  const refreshes: number[] = [];
  for (let i = 0; i < 21; i++) {
    const at = 1 + ((i * 37) % (count - 1));
    const html = noteHtml(random, count + i);
    const edited: NoteSource = { id: current[at]!.id, deleted: false, updatedAt: 2 + i, html: () => html };
    current = [edited, ...current.slice(0, at), ...current.slice(at + 1)];
    refreshes.push(timed(() => index.refresh(current)));
  }
  const fresh = Array.from({ length: 5 }, () => timed(() => new NoteIndex(current, () => {}, texts)));
  console.log(
    `  first build ${fmt(first)} (markdown ${fmt(markdown)}, ${((100 * markdown) / first).toFixed(0)} %; the library's index ${fmt(libraryBuild)}), ` +
      `fresh build with the markdown known ${fmt(median(fresh))}, refresh after one edited note ${fmt(median(refreshes))} ` +
      `(${(median(fresh) / median(refreshes)).toFixed(0)}x less than a fresh build)`,
  );
  library = null;
}

let library: MiniSearch<NoteSearchEntity> | null = null;
for (const count of [1_000, 10_000]) run(count);
