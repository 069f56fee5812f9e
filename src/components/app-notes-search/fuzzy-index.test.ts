import { htmlToMd, titleForMd } from "@quendelworth/utils";
import { describe, expect, it } from "vitest";
import { NoteIndex, noteEntity, NoteTextCache, type NoteSource, type TimingRecord } from "./fuzzy-index";

const note = (id: string, html: string, updatedAt = 1, deleted = false): NoteSource => ({ id, deleted, updatedAt, html: () => html });
const ids = (index: NoteIndex, text: string) => index.search(text).map((entity) => entity.id);

/** Notes that record which of them were converted. */
function tracked() {
  const converted: string[] = [];
  const make = (id: string, html: string, updatedAt = 1, deleted = false): NoteSource => ({
    id,
    deleted,
    updatedAt,
    html: () => {
      converted.push(id);
      return html;
    },
  });
  return { converted, note: make };
}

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
    expect(index.search("")).toMatchObject([{ id: "a", title: "Harbour plan" }, { id: "b", title: "lighthouse memo about the keeper" }]);
    expect(ids(index, "harbour")).toEqual(["a"]);
    expect(records.map((r) => [r.opKind, r.success, r.qw_log_metric])).toEqual([
      ["fuzzy-index-parse-notes", true, true],
      ["fuzzy-index-create", true, true],
    ]);
  });

  it.each([
    ["<h1>Plan</h1><p>body</p>"],
    ["<h1>Plan **with** <em>marks</em></h1><h1>Second</h1>"],
    ["<p>intro first</p><h1>Later heading</h1>"],
    ["<h2>Sub</h2><p>text, more</p>"],
    ["<p># not a heading</p>"],
  ])("titles %j as its whole markdown does", (html) => {
    const content = htmlToMd(html);
    expect(noteEntity(note("n", html))).toEqual({ id: "n", title: titleForMd(content), content });
  });

  it("lists at most 50 notes for the empty text, newest first, and at most 20 matches", () => {
    const sources = Array.from({ length: 70 }, (_, i) => note(`n${i}`, `<p>shared word ${i}</p>`));
    const index = new NoteIndex(sources);
    expect(ids(index, "")).toEqual(sources.slice(0, 50).map((s) => s.id));
    expect(ids(index, "shared")).toEqual(sources.slice(0, 20).map((s) => s.id));
  });

  // Which notes a query finds: every listed one in `finds`, none of `misses`.
  const NOTES = [
    note("notebook", "<h1>Notebook inventory</h1><p>two notebooks on the shelf</p>"),
    note("frontend", "<h1>Frontend</h1><p>the javascript bundle is too big</p>"),
    note("launch", "<h1>Launch</h1><p>we go live on monday, going slowly</p>"),
    note("review", "<h1>Review</h1><p>ready to go after the review</p>"),
    note("archive", "<h1>Archive</h1><p>three years ago, a cargo ship</p>"),
    note("lighthouse", "<h1>Lighthouse memo</h1><p>the keeper trims the lamp</p>"),
    note("harbour", "<h1>Harbour plan</h1><p>moorings for the winter and a lamp for the quay</p>"),
    note("accounts", "<h1>Accounts</h1><p>bank reconciliation due friday</p>"),
    note("gobi", "<h1>Gobi trip</h1><p>desert maps</p>"),
  ];
  const index = new NoteIndex(NOTES);
  it.each<[string, string[], string[]]>([
    // parts of words from three letters
    ["book", ["notebook"], ["frontend"]],
    ["script", ["frontend"], ["notebook"]],
    ["concili", ["accounts"], []],
    ["houses", [], ["lighthouse"]],
    ["ebo", ["notebook"], []],
    // one or two letters: titles and beginnings of words, not their insides
    ["go", ["launch", "review", "gobi"], ["archive"]],
    ["G", ["gobi", "launch", "review"], ["archive"]],
    ["oo", [], ["notebook", "harbour"]],
    // typos: none in three letters, one from four (a swap counts one), two from eight
    ["lmp", [], ["lighthouse", "harbour"]],
    ["lmap", ["lighthouse", "harbour"], []],
    ["keepr", ["lighthouse"], []],
    ["hraobur", [], ["harbour"]],
    ["lihgthouse", ["lighthouse"], []],
    ["moorigns", ["harbour"], []],
    ["mooirgns", ["harbour"], []],
    ["mxxrings", ["harbour"], []],
    ["mxxxings", [], ["harbour"]],
    ["recnocilaition", ["accounts"], []],
    // several words: notes with all of them first, then notes with some
    ["lamp zebra", ["lighthouse", "harbour"], ["notebook"]],
    ["keeper LAMP", ["lighthouse", "harbour"], ["accounts"]],
    // nothing to find
    ["xyzzy", [], NOTES.map((n) => n.id)],
    [" ", [], NOTES.map((n) => n.id)],
    ["...", [], NOTES.map((n) => n.id)],
  ])("%j finds %j and not %j", (text, finds, misses) => {
    const found = ids(index, text);
    expect(found).toEqual(expect.arrayContaining(finds));
    for (const id of misses) expect(found).not.toContain(id);
    if (finds.length === 0) expect(found).toEqual([]);
  });

  // The order of the matches, newest note first in each table.
  const lampNotes = [
    note("body-exact-new", "<h1>Winter rota</h1><p>lamp duty</p>"),
    note("body-prefix", "<h1>Store</h1><p>oil lamps</p>"),
    note("title-typo", "<h1>Lamb stew</h1><p>recipe</p>"),
    note("body-part", "<h1>Garage</h1><p>the clamps</p>"),
    note("title-exact", "<h1>Lamp shop</h1><p>prices</p>"),
    note("body-typo", "<h1>Dinner</h1><p>lamb again</p>"),
    note("title-part", "<h1>Clamp kit</h1><p>tools</p>"),
    note("title-prefix", "<h1>Lamps</h1><p>stock</p>"),
    note("body-exact-old", "<h1>Older</h1><p>lamp again</p>"),
    note("none", "<h1>Unrelated</h1><p>nothing here</p>"),
  ];
  it.each<[string, string[]]>([
    // title above body; exact, beginning, part, typo; newer first
    ["lamp", ["title-exact", "title-prefix", "title-part", "title-typo", "body-exact-new", "body-exact-old", "body-prefix", "body-part", "body-typo"]],
    // all the words first, however weakly each one matches
    ["lamp recipe", ["title-typo", "title-exact", "title-prefix", "title-part", "body-exact-new", "body-exact-old", "body-prefix", "body-part", "body-typo"]],
    ["again lamp", ["body-exact-old", "body-typo", "title-exact", "title-prefix", "title-part", "title-typo", "body-exact-new", "body-prefix", "body-part"]],
    // two letters: beginnings of words, so the title's ones tie and go newest first
    ["la", ["title-typo", "title-exact", "title-prefix", "body-exact-new", "body-prefix", "body-typo", "body-exact-old"]],
  ])("ranks %j as %j", (text, expected) => {
    expect(ids(new NoteIndex(lampNotes), text)).toEqual(expected);
  });

  it("a refresh takes in new, renamed, emptied and removed notes, and converts only the changed ones", () => {
    const { converted, note: source } = tracked();
    const index = new NoteIndex([source("a", "<p>alpha</p>"), source("b", "<p>bravo</p>"), source("c", "<p>charlie</p>")]);
    converted.length = 0;
    const next = [source("new", "<p>zulu fresh</p>"), source("a", "<p>renamed yankee</p>", 2), source("b", "<p></p>", 2)];
    expect(index.refresh(next)).toBe(true);
    expect(converted.sort()).toEqual(["a", "b", "new"]);
    expect(ids(index, "zulu")).toEqual(["new"]);
    expect(ids(index, "yankee")).toEqual(["a"]);
    for (const gone of ["alpha", "bravo", "charlie"]) expect(ids(index, gone)).toEqual([]);
    expect(ids(index, "")).toEqual(["new", "a"]);
    // nothing changed: nothing converted again
    converted.length = 0;
    expect(index.refresh(next)).toBe(false);
    expect(converted).toEqual([]);
    // an older note edited moves first; a note deleted later leaves; an emptied one filled in comes back
    index.refresh([source("a", "<p>renamed yankee</p>", 2), source("new", "<p>zulu fresh</p>", 1, true), source("b", "<p>bravo again</p>", 3)]);
    expect(ids(index, "")).toEqual(["a", "b"]);
    expect(ids(index, "zulu")).toEqual([]);
    expect(ids(index, "bravo")).toEqual(["b"]);
    expect(index.refresh([source("b", "<p>bravo again</p>", 3), source("a", "<p>renamed yankee</p>", 2)])).toBe(true);
    expect(ids(index, "")).toEqual(["b", "a"]);
  });

  it("indexes a note listed twice once, where it first stands", () => {
    const twice = note("twice", "<p>harbour twice</p>");
    const index = new NoteIndex([twice, note("other", "<p>harbour other</p>"), twice]);
    expect(ids(index, "harbour")).toEqual(["twice", "other"]);
    index.refresh([note("other", "<p>harbour other</p>")]);
    expect(ids(index, "harbour")).toEqual(["other"]);
  });

  it("a new index over the notes' kept markdown converts only the notes changed since, and answers as a first build", () => {
    const { converted, note: source } = tracked();
    const texts = new NoteTextCache();
    const first = [source("a", "<h1>Alpha</h1><p>harbour</p>"), source("b", "<h1>Bravo</h1><p>harbour lamp</p>"), source("c", "<p>charlie</p>")];
    new NoteIndex(first, () => {}, texts);
    expect(converted.sort()).toEqual(["a", "b", "c"]);
    converted.length = 0;
    const later = [source("b", "<h1>Bravo</h1><p>harbour lamp</p>"), source("a", "<h1>Alpha two</h1><p>harbour</p>", 2), source("d", "<p>delta harbour</p>")];
    const index = new NoteIndex(later, () => {}, texts);
    expect(converted.sort()).toEqual(["a", "d"]);
    // "delta harbour" is d's title too
    expect(ids(index, "harbour")).toEqual(["d", "b", "a"]);
    expect(index.search("")).toEqual(new NoteIndex(later).search(""));
    // a note gone from the workspace is forgotten: back later, it is converted again
    converted.length = 0;
    new NoteIndex([source("c", "<p>charlie</p>")], () => {}, texts);
    expect(converted).toEqual(["c"]);
  });
});
