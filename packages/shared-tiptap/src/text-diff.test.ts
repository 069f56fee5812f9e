import { calcPatch } from "fast-myers-diff";
import type { CoRichText } from "jazz-tools";
import { createJazzTestAccount } from "jazz-tools/testing";
import { describe, expect, it } from "vitest";
import { graphemePatches, writeTextDiff, type RawText } from "./text-diff";
import { RichText, twoWriters } from "./two-writers.fixture";


const writers = twoWriters();
const { sharedText } = writers;

const raw = (text: CoRichText): RawText => text.$jazz.raw;
const opKey = (opID: { sessionID: string; txIndex: number; changeIdx: number }) =>
  `${opID.sessionID}:${opID.txIndex}:${opID.changeIdx}`;

/**
 * What a write did to a text, independent of who wrote it: each entry afterwards is either the
 * original entry number i ("#i") or a new grapheme ("+g").
 */
const editShape = (text: RawText, original: Map<string, number>) =>
  text.entries().map((entry) => {
    const index = original.get(opKey(entry.opID));
    return index === undefined ? `+${entry.value}` : `#${index}`;
  });

const transactionCount = (text: RawText) =>
  text.core.verifiedTransactions.length;

/** Writes `next` onto a fresh text holding `before`, once through the framework and once through ours. */
const writeBoth = (before: string, next: string) => {
  const results = [true, false].map((framework) => {
    const text = RichText.create(before, writers.group);
    const original = new Map(raw(text).entries().map((entry, index) => [opKey(entry.opID), index] as const));
    const transactions = transactionCount(raw(text));
    let notifications = 0;
    const unsubscribe = raw(text).core.subscribe(() => notifications++, false);
    if (framework) text.$jazz.applyDiff(next);
    else writeTextDiff(raw(text), next);
    unsubscribe();
    return {
      value: raw(text).toString(),
      shape: editShape(raw(text), original),
      transactions: transactionCount(raw(text)) - transactions,
      notifications,
    };
  });
  return { framework: results[0]!, ours: results[1]! };
};

const long = Array.from({ length: 300 }, (_, i) => `<p>line ${i} of the note</p>`).join("");

describe("the diff write makes the framework's edits", () => {
  it.each([
    ["a character typed at the end of a long note", long, long.replace(/<\/p>$/, "x</p>")],
    ["a character typed in the middle of a long note", long, long.replace("line 150 ", "line 150x ")],
    ["a character typed at the very start", "<p>abc</p>", "x<p>abc</p>"],
    ["a deletion at the start", "<p>abc</p>", "p>abc</p>"],
    ["a deletion at the end", "<p>abc</p>", "<p>abc</p"],
    ["a selection replaced", "<p>one two three</p>", "<p>one 2 three</p>"],
    ["a selection replaced across paragraphs", "<p>one two</p><p>three four</p>", "<p>one X four</p>"],
    ["everything deleted", "<p>abc</p>", ""],
    ["an empty text filled", "", "<p>abc</p>"],
    ["the whole text replaced", "<p>abc</p>", "<h1>xyz</h1>"],
    ["an emoji typed", "<p>ok</p>", "<p>ok 👍🏽</p>"],
    ["an emoji deleted", "<p>a 👍🏽 b</p>", "<p>a  b</p>"],
    ["a ZWJ family changed", "<p>👨‍👩‍👧 x</p>", "<p>👨‍👩‍👧‍👦 x</p>"],
    ["a combining mark added to a letter", "<p>cafe</p>", "<p>café</p>"],
    ["a combining mark removed", "<p>café</p>", "<p>cafe</p>"],
    ["a second combining mark", "<p>é x</p>", "<p>é̃ x</p>"],
    ["a flag after a flag", "<p>🇫🇷</p>", "<p>🇫🇷🇩🇪</p>"],
    ["half a flag pair", "<p>🇫🇷🇩🇪</p>", "<p>🇫🇷🇩</p>"],
    ["Hangul jamo joined", "<p>\u1100</p>", "<p>\u1100\u1161</p>"],
    ["an Indic conjunct", "<p>क</p>", "<p>क्ष</p>"],
    ["a prepended mark before ASCII", "<p>\u0600</p>", "<p>\u06001</p>"],
    ["CR LF split", "<pre>a\r</pre>", "<pre>a\r\n</pre>"],
    ["a run without ASCII", "<p>日本語のテキストです</p>", "<p>日本語の長いテキストです</p>"],
    ["a repeated neighbourhood", "<p>abab</p>", "<p>ababab</p>"],
    ["a repeat at the end", "<p>a</p><p>a</p>", "<p>a</p><p>a</p><p>a</p>"],
    ["nothing", "<p>same</p>", "<p>same</p>"],
  ])("%s", (_name, before, next) => {
    const { framework, ours } = writeBoth(before, next);
    expect(ours.value).toBe(next);
    expect(framework.value).toBe(next);
    expect(ours.shape).toEqual(framework.shape);
    expect(ours.transactions).toBe(framework.transactions);
    expect(ours.notifications).toBe(framework.notifications);
  });

  it("leaves every other character's identity alone when one is typed into a long note", () => {
    const text = RichText.create(long, writers.group);
    const before = raw(text).entries().map((entry) => opKey(entry.opID));
    const at = long.indexOf("line 150 ") + "line 150".length;
    writeTextDiff(raw(text), `${long.slice(0, at)}x${long.slice(at)}`);
    const after = raw(text).entries().map((entry) => opKey(entry.opID));
    expect(after.length).toBe(before.length + 1);
    expect([...after.slice(0, at), ...after.slice(at + 1)]).toEqual(before);
  });

  it("sends one notification per write and none when nothing changes", () => {
    const text = RichText.create("<p>a</p>", writers.group);
    let notifications = 0;
    const unsubscribe = raw(text).core.subscribe(() => notifications++, false);
    expect(writeTextDiff(raw(text), "<p>a</p>")).toBe(false);
    expect(notifications).toBe(0);
    expect(writeTextDiff(raw(text), "<h1>b</h1><p>a and more</p>")).toBe(true);
    expect(notifications).toBe(1);
    unsubscribe();
  });

  it("places edits on the list's own graphemes when they no longer match the string's", () => {
    // a combining mark stored as its own entry after "a": the string "áb" splits into two
    // graphemes but the list holds three
    const text = RichText.create("ab", writers.group);
    raw(text).insertBefore(1, "\u0301");
    expect(raw(text).entries().length).toBe(3);
    writeTextDiff(raw(text), "a\u0301bc");
    expect(raw(text).toString()).toBe("a\u0301bc");
  });
});

// ---------------------------------------------------------------------------
// The window diff against the whole-string diff, on random texts and edits

const PIECES = [
  "a", "b", " ", "<p>", "</p>", "<", ">", "e", "\u0301", "\u0303", "👍", "🏽", "\u200d", "👩", "🇫", "🇷",
  "\u1100", "\u1161", "\u11a8", "क", "\u094d", "ष", "\u0600", "\r", "\n", "日", "本", "©", "\ufe0f", "x",
];

const random = (seed: number) => () => {
  seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31;
  return seed / 2 ** 31;
};

const randomText = (next: () => number, pieces: number) =>
  Array.from({ length: pieces }, () => PIECES[Math.floor(next() * PIECES.length)]).join("");

/** A random edit like an editor's: a few insertions, deletions or replacements of code-unit ranges. */
const randomEdit = (next: () => number, text: string) => {
  let out = text;
  const edits = 1 + Math.floor(next() * 3);
  for (let e = 0; e < edits; e++) {
    const from = Math.floor(next() * (out.length + 1));
    const to = Math.min(out.length, from + Math.floor(next() * 4));
    out = out.slice(0, from) + randomText(next, Math.floor(next() * 3)) + out.slice(to);
  }
  return out;
};

describe("the window diff", () => {
  it("yields the whole-string diff's patches on random texts with emoji, marks, flags and CR LF", () => {
    const text = RichText.create("", writers.group);
    const split = (value: string) => raw(text).toGraphemes(value);
    const next = random(7);
    for (let round = 0; round < 3_000; round++) {
      const before = randomText(next, Math.floor(next() * 40));
      const after = randomEdit(next, before);
      const entries = split(before).map((value) => ({ value }));
      const expected = [...calcPatch(split(before), split(after))].map((patch) => patch.slice(0, 3));
      const patches = graphemePatches(entries, after, split);
      expect(patches, JSON.stringify({ before, after })).toEqual(expected);
    }
  });

  it("writes the same edits as applyDiff through a series of random edits", () => {
    const next = random(11);
    const index = (text: CoRichText) => new Map(raw(text).entries().map((entry, i) => [opKey(entry.opID), i] as const));
    // the framework's indices are those of the re-split string: they address the list only while its
    // entries are that segmentation (the segmenter's conjunct state can make them differ)
    const consistent = (text: CoRichText) =>
      JSON.stringify(raw(text).entries().map((entry) => entry.value)) === JSON.stringify(raw(text).toGraphemes(raw(text).toString()));
    let compared = 0;
    for (let round = 0; round < 40; round++) {
      const start = randomText(next, 30);
      const framework = RichText.create(start, writers.group);
      const ours = RichText.create(start, writers.group);
      let value = start;
      let same = true;
      for (let step = 0; step < 8; step++) {
        same &&= consistent(framework);
        const before = [index(framework), index(ours)] as const;
        value = randomEdit(next, value);
        framework.$jazz.applyDiff(value);
        writeTextDiff(raw(ours), value);
        expect(raw(ours).toString()).toBe(value);
        if (!same) continue;
        compared++;
        expect(editShape(raw(ours), before[1]), JSON.stringify({ value })).toEqual(editShape(raw(framework), before[0]));
      }
    }
    expect(compared).toBeGreaterThan(200);
  });
});

describe("two writers", () => {
  // Synced once each holds every transaction of the other, not once the texts read alike: two equal
  // writes read alike before either has arrived.
  const sessions = (text: CoRichText) => {
    const known = raw(text).core.knownState().sessions as Record<string, number>;
    return JSON.stringify(Object.entries(known).sort(([a], [b]) => a.localeCompare(b)));
  };
  const synced = async (mine: CoRichText, theirs: CoRichText) => {
    for (let i = 0; i < 1_000 && (sessions(mine) !== sessions(theirs) || raw(mine).toString() !== raw(theirs).toString()); i++) {
      await new Promise((r) => setTimeout(r, 10));
    }
    expect(sessions(theirs)).toBe(sessions(mine));
    expect(raw(theirs).toString()).toBe(raw(mine).toString());
  };

  it("keep a concurrent insertion that lies between two edits of one write", async () => {
    const { mine, theirs } = await sharedText("<p>first</p><p>middle</p><p>last</p>");
    // bob types inside the middle paragraph while alice changes the first and the last
    writeTextDiff(raw(theirs), "<p>first</p><p>mid-dle</p><p>last</p>");
    writeTextDiff(raw(mine), "<p>First</p><p>middle</p><p>Last</p>");
    await synced(mine, theirs);
    expect(raw(mine).toString()).toBe("<p>First</p><p>mid-dle</p><p>Last</p>");
  });

  it("converge when both type at once, each keystroke written as the whole text", async () => {
    const { mine, theirs } = await sharedText("<p>A</p><p>B</p>");
    let a = "<p>A</p><p>B</p>";
    let b = a;
    for (const ch of "abcdefghij") {
      a = raw(mine).toString().replace("</p>", `${ch}</p>`);
      writeTextDiff(raw(mine), a);
      b = raw(theirs).toString().replace(/<\/p>$/, `${ch.toUpperCase()}</p>`);
      writeTextDiff(raw(theirs), b);
      await new Promise((r) => setTimeout(r, 3));
    }
    await synced(mine, theirs);
    expect(raw(mine).toString()).toBe("<p>Aabcdefghij</p><p>BABCDEFGHIJ</p>");
  });

  it.each([
    ["a plain description", "Docs home"],
    ["a description that repeats itself", "abab"],
    ["a description with emoji", "Docs 👍🏽 home"],
  ])("store %s once when both write it into an empty attribute at once and then write it back once", async (_name, d) => {
    const link = (description: string) => `<p>see <a href="https://x.example" data-description="${description}">x</a></p>`;
    const { mine, theirs } = await sharedText(link(""));
    writeTextDiff(raw(mine), link(d));
    writeTextDiff(raw(theirs), link(d));
    await synced(mine, theirs);
    expect(raw(mine).toString()).toBe(link(d + d));
    // each writes the single copy back before seeing the other's: both delete the same graphemes
    writeTextDiff(raw(mine), link(d));
    writeTextDiff(raw(theirs), link(d));
    await synced(mine, theirs);
    expect(raw(mine).toString()).toBe(link(d));
  });
});

describe("the list's entries after each change (patches/cojson: updated, not rebuilt)", () => {
  const walk = (text: RawText) =>
    text.entriesUncached().map((entry) => [entry.value, entry.madeAt, opKey(entry.opID)] as const);
  const cached = (text: RawText) => text.entries().map((entry) => [entry.value, entry.madeAt, opKey(entry.opID)] as const);

  it("equal a fresh walk of the list on every peer while three writers edit at once", async () => {
    const carol = await createJazzTestAccount();
    writers.group.addMember(carol, "writer");
    const mine = RichText.create("<p>one</p><p>two</p>", writers.group);
    await writers.alice.$jazz.waitForAllCoValuesSync();
    const peers = [mine];
    for (const account of [writers.bob, carol]) {
      const loaded = await RichText.load(mine.$jazz.id, { loadAs: account });
      if (!loaded.$isLoaded) throw new Error("cannot load the text");
      peers.push(loaded as CoRichText);
    }
    const next = random(5);
    let updated = 0;
    for (let step = 0; step < 150; step++) {
      const text = raw(peers[Math.floor(next() * peers.length)]!);
      const value = text.toString();
      const kind = next();
      if (kind < 0.6) {
        writeTextDiff(text, randomEdit(next, value));
      } else if (kind < 0.75) {
        // the list's own calls: at the very start (a "pre" insertion), anywhere, or a range deleted
        text.insertBefore(0, randomText(next, 1 + Math.floor(next() * 3)) || "s");
      } else if (kind < 0.9) {
        const length = text.entries().length;
        text.insertAfter(Math.floor(next() * length), randomText(next, 1 + Math.floor(next() * 3)) || "a");
      } else {
        const length = text.entries().length;
        const from = Math.floor(next() * length);
        text.deleteRange({ from, to: Math.min(length, from + 1 + Math.floor(next() * 4)) });
      }
      // kept without a walk of the whole list
      if ((text as unknown as { _cachedEntries?: unknown })._cachedEntries) updated++;
      if (next() < 0.3) await new Promise((r) => setTimeout(r, 2));
      for (const peer of peers) expect(cached(raw(peer))).toEqual(walk(raw(peer)));
    }
    expect(updated).toBeGreaterThan(100);
    for (let i = 0; i < 1_000 && new Set(peers.map((peer) => raw(peer).toString())).size > 1; i++) {
      await new Promise((r) => setTimeout(r, 10));
    }
    expect(new Set(peers.map((peer) => raw(peer).toString())).size).toBe(1);
    for (const peer of peers) expect(cached(raw(peer))).toEqual(walk(raw(peer)));
  });
});
