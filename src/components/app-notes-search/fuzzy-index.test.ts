import MiniSearch from "minisearch";
import { describe, expect, it, vi } from "vitest";
import { NoteIndex, noteEntity, type NoteSearchEntity, type NoteSource, SEARCH_OPTIONS, SHORT_SEARCH_OPTIONS, type TimingRecord } from "./fuzzy-index";
import { TermIndex } from "./term-index";

const note = (id: string, html: string, updatedAt = 1, deleted = false): NoteSource => ({ id, deleted, updatedAt, html: () => html });
const ids = (index: NoteIndex, text: string) => index.search(text).map((entity) => entity.id);

describe("quick-open index", () => {
  it("skips deleted notes and notes without text, titles from the markdown, and times two phases", () => {
    const records: TimingRecord[] = [];
    const index = new NoteIndex(
      [
        note("a", "<h1>Harbour plan</h1><p>moorings for the winter</p>"),
        note("gone", "<h1>Harbour gone</h1>", 1, true),
        note("blank", "<p> </p><p></p>"),
        note("file", '<div data-type="file-attachment" data-id="x"></div>'),
        note("b", "<p>lighthouse memo about the keeper</p>"),
      ],
      (record) => records.push(record),
    );
    expect(ids(index, "")).toEqual(["a", "b"]);
    expect(index.search("")[0]).toMatchObject({ id: "a", title: "Harbour plan" });
    expect(records.map((r) => [r.opKind, r.success, r.qw_log_metric])).toEqual([
      ["fuzzy-index-parse-notes", true, true],
      ["fuzzy-index-create", true, true],
    ]);
  });

  it.each([
    ["a typo", "lighthuse", "b"],
    ["a prefix", "moor", "a"],
    ["the body text", "keeper", "b"],
    ["upper case", "HARBOUR", "a"],
  ])("finds a note by %s", (_kind, text, id) => {
    const index = new NoteIndex([note("a", "<h1>Harbour plan</h1><p>moorings for the winter</p>"), note("b", "<p>lighthouse memo about the keeper</p>")]);
    expect(ids(index, text)[0]).toBe(id);
  });

  it("lists at most 50 notes for the empty text, newest first, and at most 20 matches", () => {
    const sources = Array.from({ length: 70 }, (_, i) => note(`n${i}`, `<p>shared word ${i}</p>`));
    const index = new NoteIndex(sources);
    expect(ids(index, "")).toEqual(sources.slice(0, 50).map((s) => s.id));
    expect(ids(index, "shared")).toHaveLength(20);
  });

  it("a refresh takes in new, renamed, emptied and removed notes, and only converts the changed ones", () => {
    let converted: string[] = [];
    const tracked = (id: string, html: string, updatedAt = 1): NoteSource => ({
      id,
      deleted: false,
      updatedAt,
      html: () => {
        converted.push(id);
        return html;
      },
    });
    const index = new NoteIndex([tracked("a", "<p>alpha</p>"), tracked("b", "<p>bravo</p>"), tracked("c", "<p>charlie</p>")]);
    converted = [];
    const changed = index.refresh([tracked("new", "<p>zulu fresh</p>"), tracked("a", "<p>renamed yankee</p>", 2), tracked("b", "<p></p>", 2)]);
    expect(changed).toBe(true);
    expect(converted.sort()).toEqual(["a", "b", "new"]);
    expect(ids(index, "zulu")).toEqual(["new"]);
    expect(ids(index, "yankee")).toEqual(["a"]);
    expect(ids(index, "alpha")).toEqual([]);
    expect(ids(index, "bravo")).toEqual([]);
    expect(ids(index, "charlie")).toEqual([]);
    expect(ids(index, "")).toEqual(["new", "a"]);
    // nothing changed: nothing converted again
    converted = [];
    expect(index.refresh([tracked("new", "<p>zulu fresh</p>"), tracked("a", "<p>renamed yankee</p>", 2), tracked("b", "<p></p>", 2)])).toBe(false);
    expect(converted).toEqual([]);
    // a note deleted later leaves the index; filled in later, an emptied note comes back
    index.refresh([note("new", "<p>zulu fresh</p>", 1, true), note("a", "<p>renamed yankee</p>", 2), note("b", "<p>bravo again</p>", 3)]);
    expect(ids(index, "")).toEqual(["a", "b"]);
  });

  // The matches and their order for a fixed set of notes: a faster index must give the same answers.
  const FIXTURE = [
    note("harbour", "<h1>Harbour plan</h1><p>moorings for the winter, the harbour master and the keeper</p>"),
    note("light", "<p>lighthouse memo about the keeper and the lamp</p>"),
    note("budget", "<h1>Budget review</h1><p>harbour fees, lamp oil and the winter budget</p>"),
    note("meeting", "<h1>Meeting notes</h1><p>keeper meeting: lamp, lens, moorings</p>"),
    note("keeper", "<h1>Keeper rota</h1><p>who keeps the light in winter</p>"),
    note("lens", "<h2>Lens care</h2><p>polish the lens weekly; the keeper logs it</p>"),
  ];
  it.each([
    ["h", ["harbour"]],
    ["ke", ["keeper", "light"]],
    ["me", ["meeting", "light"]],
    ["har", ["harbour", "budget"]],
    ["kee", ["keeper", "light", "meeting", "lens", "harbour"]],
    ["keeper", ["keeper", "light", "meeting", "lens", "harbour"]],
    ["lamp", ["light", "meeting", "budget"]],
    ["lens", ["lens", "meeting"]],
    ["LENS care", ["lens"]],
    ["moor", ["meeting", "harbour"]],
    ["light", ["keeper", "light"]],
    ["lighthuse", ["light"]],
    ["harbuor", []],
    ["the keeper", ["light", "keeper", "lens", "harbour"]],
    ["winter budget", ["budget"]],
    ["keeper lamp moorings", ["meeting"]],
    ["zzz", []],
    [" ", []],
  ])("answers %j with %j", (text, expected) => {
    expect(ids(new NoteIndex(FIXTURE), text)).toEqual(expected);
  });

  // Many notes whose words share syllables, so prefixes and typos reach many words and scores often tie:
  // the index answers exactly as the fuzzy-search library configured the same way.
  const seeded = (seed: number) => () => ((seed = (seed * 1664525 + 1013904223) >>> 0) / 2 ** 32);
  const random = seeded(5);
  const syllables = ["ka", "lo", "mi", "ren", "tu", "sha", "vel", "dor", "es", "tor"];
  const words = Array.from({ length: 120 }, () =>
    Array.from({ length: 1 + Math.floor(random() * 3) }, () => syllables[Math.floor(random() * syllables.length)]).join(""),
  );
  const pick = () => words[Math.floor(words.length ** random()) - 1]!;
  const sentence = (n: number) => {
    const text = Array.from({ length: n }, pick).join(random() < 0.3 ? ", " : " ");
    return random() < 0.5 ? text.replace(/^./, (first) => first.toUpperCase()) : text;
  };
  const corpus = Array.from({ length: 240 }, (_, i) =>
    note(`n${i}`, `${random() < 0.6 ? `<h1>${sentence(2)} ${i % 7}</h1>` : ""}<p>${sentence(5 + (i % 40))}.</p><p>${sentence(10)}</p>`),
  );
  const library = (entities: NoteSearchEntity[]) => {
    const mini = new MiniSearch<NoteSearchEntity>({ fields: ["title", "content"], searchOptions: { ...SEARCH_OPTIONS, fields: [...SEARCH_OPTIONS.fields] } });
    mini.addAll(entities);
    return (text: string) =>
      text === ""
        ? entities.slice(0, 50).map((e) => e.id)
        : mini
            .search(text, text.trim().length < 3 ? { fields: [...SHORT_SEARCH_OPTIONS.fields], prefix: true } : {})
            .slice(0, 20)
            .map((hit) => hit.id as string);
  };
  const queries = [
    ...words.slice(0, 40).flatMap((word) => [1, 2, 3, 4, 6].map((length) => word.slice(0, length))),
    ...words.slice(0, 30).map((word, i) => `${word} ${words[(i * 7) % words.length]!.slice(0, 3 + (i % 4))}`),
    ...words.slice(0, 20).map((word) => word.replace(/[aeiou]/, "y")),
    ...words.slice(0, 10).map((word) => `${word.toUpperCase()}, ${word}`),
    "", " ", "...", "ka ka ka", "3", "tor 3",
  ];

  it("answers every query as the fuzzy-search library does, also after a refresh", () => {
    const entities = corpus.map(noteEntity).filter((e): e is NoteSearchEntity => e !== null);
    const expected = library(entities);
    const index = new NoteIndex(corpus);
    const answers = (search: (text: string) => string[]) => queries.map((text) => [text, search(text)]);
    expect(answers((text) => ids(index, text))).toEqual(answers(expected));
    // a refresh that adds, edits and drops notes answers as the library over the new set of notes
    const edited = note("n25", `<p>${sentence(12)}</p>`, 2);
    const next = [note("fresh", `<h1>${words[0]} fresh</h1><p>${sentence(30)}</p>`), ...corpus.slice(20).reverse().map((s) => (s.id === "n25" ? edited : s))];
    expect(index.refresh(next)).toBe(true);
    const nextEntities = next.map(noteEntity).filter((e): e is NoteSearchEntity => e !== null);
    expect(answers((text) => ids(index, text))).toEqual(answers(library(nextEntities)));
  });

  it("after refreshes that index only the changed notes, answers as a fresh index and the library do", () => {
    const update = vi.spyOn(TermIndex.prototype, "update");
    const index = new NoteIndex(corpus);
    const answers = (search: (text: string) => string[]) => queries.map((text) => [text, search(text)]);
    // each step edits notes (an edited note moves to the front, newest first), adds, removes, empties or deletes some
    const steps: ((list: NoteSource[], time: number) => NoteSource[])[] = [
      (list, time) => [note("n3", `<h1>${sentence(2)}</h1><p>${sentence(20)}</p>`, time), ...list.filter((s) => s.id !== "n3")],
      (list, time) => [note(`add${time}`, `<p>${words[1]} ${sentence(15)}</p>`, time), note(`add${time}b`, `<h1>${words[2]}</h1>`, time), ...list],
      (list) => list.filter((_, i) => i % 9 !== 4),
      // the first note, whose words came first into the term tree, goes
      (list) => list.slice(1),
      (list, time) => [
        note("n100", `<p>${sentence(8)}</p>`, time),
        ...list
          .filter((s) => s.id !== "n100")
          .map((s) => (s.id === "n50" ? note("n50", "<p> </p>", time) : s.id === "n60" ? note("n60", "<p>gone</p>", time, true) : s)),
      ],
      (list, time) => [note("n3", `<p>${words[0]} ${sentence(30)}</p>`, time), ...list.filter((s) => s.id !== "n3" && s.id !== "add3")],
    ];
    let sources = corpus;
    steps.forEach((step, i) => {
      sources = step(sources, i + 2);
      expect(index.refresh(sources)).toBe(true);
      const fresh = new NoteIndex(sources);
      const expected = answers((text) => ids(fresh, text));
      expect(answers((text) => ids(index, text))).toEqual(expected);
      expect(expected).toEqual(answers(library(sources.map(noteEntity).filter((e): e is NoteSearchEntity => e !== null))));
    });
    // the other notes kept their order each time, so no refresh fell back to a new index
    expect(update.mock.results.map((result) => result.value === null)).not.toContain(true);
    update.mockRestore();
  });
});
