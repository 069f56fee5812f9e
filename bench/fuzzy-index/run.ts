// The quick-open index over 1,000 and 10,000 notes of 300 words, built in this run: the build's timed phases
// after the workspace has loaded (markdown conversion, index creation) and the time per
// keystroke of 200 queries of 1 to 12 characters, beside a linear case-insensitive substring scan over the same
// markdown texts (lower-cased once ahead, which only helps the scan); and a refresh after one note was edited
// (it moves to the front, newest first) against a fresh build of the same notes, each the median of several.
import { htmlToMd } from "@quendelworth/utils";
import { NoteIndex, type NoteSource, type TimingRecord } from "../../src/components/app-notes-search/fuzzy-index";

/** A small seeded generator, so every run indexes the same texts. */
function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

// A vocabulary like a work journal's: a few hundred common words and thousands of rarer ones, drawn by a
// Zipf-like law so that common words come up in most notes and rare ones in a few.
const COMMON = (
  "the and for with that this from have will about meeting plan review team customer design release budget " +
  "roadmap notes call follow next week today project issue update draft idea question decision risk goal"
).split(" ");
const syllables = ["ka", "lo", "mi", "ren", "tu", "sha", "vel", "dor", "qui", "ban", "es", "tor", "li", "nam", "gro", "pex"];
const vocabRandom = rng(42);
const RARE = Array.from({ length: 6000 }, () =>
  Array.from({ length: 2 + Math.floor(vocabRandom() * 3) }, () => syllables[Math.floor(vocabRandom() * syllables.length)]).join(""),
);
const WORDS = [...COMMON, ...RARE];

function noteHtml(random: () => number, n: number): string {
  // rank ~ 1 / u: index = floor(WORDS.length ** u) - 1 gives a heavy head and a long tail
  const word = () => WORDS[Math.min(WORDS.length - 1, Math.floor(WORDS.length ** random()) - 1)]!;
  const title = `${word()} ${word()} ${n}`;
  const paragraphs: string[] = [];
  let left = 300 - 3;
  while (left > 0) {
    const size = Math.min(left, 30 + Math.floor(random() * 30));
    paragraphs.push(`<p>${Array.from({ length: size }, word).join(" ")}</p>`);
    left -= size;
  }
  return `<h1>${title}</h1>${paragraphs.join("")}`;
}

const median = (samples: number[]) => pct([...samples].sort((a, b) => a - b), 50);
const pct = (sorted: number[], p: number) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]!;
const fmt = (ms: number) => `${ms.toFixed(3)} ms`;

function run(count: number) {
  const random = rng(count);
  const sources: NoteSource[] = Array.from({ length: count }, (_, i) => {
    const html = noteHtml(random, i);
    return { id: `note-${i}`, deleted: false, updatedAt: 1, html: () => html };
  });
  const phases: Record<string, number> = {};
  const index = new NoteIndex(sources, (r: TimingRecord) => (phases[r.opKind] = r.duration));
  const build = phases["fuzzy-index-parse-notes"]! + phases["fuzzy-index-create"]!;

  // the baseline's texts: the same markdown, lower-cased once
  const texts = sources.map((s) => htmlToMd(s.html()).toLowerCase());
  const scan = (q: string) => {
    const needle = q.toLowerCase();
    const hits: number[] = [];
    for (let i = 0; i < texts.length; i++) if (texts[i]!.includes(needle)) hits.push(i);
    return hits.slice(0, 20);
  };

  // 200 keystrokes: phrases typed one character at a time, 1 to 12 characters long; the warm-up types others
  const typed = (seed: number, count: number) => {
    const queryRandom = rng(seed);
    const queries: string[] = [];
    while (queries.length < count) {
      const pick = () => WORDS[Math.min(WORDS.length - 1, Math.floor(WORDS.length ** queryRandom()) - 1)]!;
      const phrase = `${pick()} ${pick()}`;
      for (let len = 1; len <= 12 && queries.length < count; len++) queries.push(phrase.slice(0, len));
    }
    return queries;
  };
  const queries = typed(7, 200);
  const warmUp = typed(8, 20);
  const time = (fn: (q: string) => unknown) => {
    for (const q of warmUp) fn(q);
    const samples = queries.map((q) => {
      const t = performance.now();
      fn(q);
      return performance.now() - t;
    });
    return samples.sort((a, b) => a - b);
  };
  const fuzzy = time(index.search);
  const base = time(scan);
  const p50 = pct(fuzzy, 50);
  const p95 = pct(fuzzy, 95);
  const bp50 = pct(base, 50);
  const bp95 = pct(base, 95);
  const parse = phases["fuzzy-index-parse-notes"]!;
  console.log(`fuzzy index, ${count} notes of 300 words`);
  console.log(
    `  build ${fmt(build)}: markdown ${fmt(parse)} (${((100 * parse) / build).toFixed(0)} %), index ${fmt(phases["fuzzy-index-create"]!)}`,
  );
  console.log(`  query p50 ${fmt(p50)} (scan ${fmt(bp50)}, ${(bp50 / p50).toFixed(1)}x faster), p95 ${fmt(p95)} (scan ${fmt(bp95)}, ${(bp95 / p95).toFixed(1)}x faster)`);
  const start = performance.now();
  sources.slice(0, 100).forEach((s) => htmlToMd(s.html()));
  console.log(`  markdown conversion per note: ${fmt((performance.now() - start) / 100)}`);

  // refreshes that each edit another note, then fresh builds of the same notes
  let current = sources;
  const refreshes: number[] = [];
  for (let i = 0; i < 21; i++) {
    const at = 1 + ((i * 37) % (count - 1));
    const html = noteHtml(random, count + i);
    const edited: NoteSource = { id: current[at]!.id, deleted: false, updatedAt: 2 + i, html: () => html };
    current = [edited, ...current.slice(0, at), ...current.slice(at + 1)];
    const t = performance.now();
    index.refresh(current);
    refreshes.push(performance.now() - t);
  }
  const builds: number[] = [];
  const creates: number[] = [];
  for (let i = 0; i < 5; i++) {
    const t = performance.now();
    new NoteIndex(sources, (r: TimingRecord) => r.opKind === "fuzzy-index-create" && creates.push(r.duration));
    builds.push(performance.now() - t);
  }
  const build1 = median(builds);
  const refresh = median(refreshes);
  console.log(
    `  refresh after one edited note ${fmt(refresh)}: ${(refresh / build1).toFixed(4)} of a fresh build (${fmt(build1)}), ` +
      `${(refresh / median(creates)).toFixed(4)} of its index creation (${fmt(median(creates))})`,
  );
}

for (const count of [1_000, 10_000]) run(count);
