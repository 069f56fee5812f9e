import { describe, expect, it } from "vitest";
import { NoteIndex, type NoteSource, type TimingRecord } from "./fuzzy-index";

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
});
