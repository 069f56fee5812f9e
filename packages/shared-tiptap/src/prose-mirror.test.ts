import { Editor } from "@tiptap/core";
import type { CoRichText } from "jazz-tools";
import { afterEach, describe, expect, it, vi } from "vitest";
import { inertExtensions } from "./editor.fixture";
import { NodeSelection, TextSelection } from "@tiptap/pm/state";
import { clampSelection, CoRichTextSync } from "./prose-mirror";
import { htmlToDoc } from "./serde";
import { docToHtml } from "./serde";
import { RichText, twoWriters } from "./two-writers.fixture";

const editors: Editor[] = [];
const openEditor = (text: CoRichText) => {
  const editor = new Editor({
    element: document.createElement("div"),
    extensions: [
      ...inertExtensions(),
      CoRichTextSync.configure({ coRichText: text }),
    ],
    content: "<p>initial content is never used</p>",
  });
  editors.push(editor);
  return editor;
};

const html = (editor: Editor) => docToHtml(editor.state.doc);
const tick = () => new Promise((r) => setTimeout(r, 0));

const eventually = async (check: () => void, ms = 15_000) => {
  const deadline = Date.now() + ms;
  for (;;) {
    try {
      return check();
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((r) => setTimeout(r, 20));
    }
  }
};

const { sharedText, ...writers } = twoWriters();

afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
});

describe("binding an editor to a rich text", () => {
  it("loads the stored text and writes each local change as the whole document", async () => {
    const { mine } = await sharedText("<p>hello</p>");
    const editor = openEditor(mine);
    expect(html(editor)).toBe("<p>hello</p>");
    editor.commands.insertContentAt(6, " world");
    expect(mine.toString()).toBe("<p>hello world</p>");
  });

  it("empties the open editor when another member stores an empty note", async () => {
    const { mine, theirs } = await sharedText("<h1>Plan</h1><p>long text here</p>");
    const editor = openEditor(mine);
    editor.commands.focus("end");
    theirs.$jazz.applyDiff("<p></p>");
    await eventually(() => expect(html(editor)).toBe("<p></p>"));
    const { from, to } = editor.state.selection;
    expect([from, to]).toEqual([1, 1]);
    expect(mine.toString()).toBe("<p></p>");
  });

  it("applies the text's latest value when several remote changes arrive together", async () => {
    const { mine } = await sharedText("<p>a</p>");
    const editor = openEditor(mine);
    await tick();
    // two writes through another handle, notified before the editor's microtask runs
    const other = await RichText.load(mine.$jazz.id, { loadAs: writers.alice });
    if (!other.$isLoaded) throw new Error("cannot load");
    other.$jazz.applyDiff("<p>ab</p>");
    other.$jazz.applyDiff("<p>abc</p>");
    await eventually(() => expect(html(editor)).toBe("<p>abc</p>"));
    editor.commands.insertContentAt(4, "d");
    expect(mine.toString()).toBe("<p>abcd</p>");
  });
});

describe("markdown-style links from another writer", () => {
  it("stay text in every open editor, so no two editors rewrite the same text at once", async () => {
    const { mine, theirs } = await sharedText("<p>x</p><p>y</p>");
    const a = openEditor(mine);
    const b = openEditor(theirs);
    const agent = await RichText.load(mine.$jazz.id, { loadAs: writers.alice });
    if (!agent.$isLoaded) throw new Error("cannot load");
    agent.$jazz.applyDiff("<p>x [docs](example.com)</p><p>y</p>");
    const stored = "<p>x [docs](example.com)</p><p>y</p>";
    await eventually(() => {
      expect(html(a)).toBe(stored);
      expect(html(b)).toBe(stored);
    });
    // an edit elsewhere leaves the pattern alone as well
    a.commands.insertContentAt(a.state.doc.content.size - 1, "z");
    await eventually(() => expect(theirs.toString()).toBe("<p>x [docs](example.com)</p><p>yz</p>"));
    expect(html(b)).toBe("<p>x [docs](example.com)</p><p>yz</p>");
  });
});

describe("two members typing in one note", () => {
  const blockEnd = (editor: Editor, block: number) => {
    let end = 0;
    editor.state.doc.forEach((node, offset, index) => {
      if (index === block) end = offset + node.nodeSize - 1;
    });
    return end;
  };
  const caretAt = (editor: Editor, pos: number) =>
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, pos)));
  const typeAtCaret = (editor: Editor, ch: string) => editor.view.dispatch(editor.state.tr.insertText(ch));

  it.each([
    ["in two paragraphs", 1, "abcdefghijklmnopqrst", "ABCDEFGHIJKLMNOPQRST"],
    // inserts at one caret position from two writers in the same instant
    ["at the same spot", 0, "abcdefghijklmnopqrst", "ABCDEFGHIJKLMNOPQRST"],
    // both words start with the same letter: which space is whose only the list knows
    ["at the same spot, both starting with a space", 0, " tide pool", " kestrel"],
    ["at the same spot, both typing a double letter", 0, "oo moon", "oo zoo"],
  ])("converge %s with every keystroke kept, each person's letters in one run", async (_name, bBlock, aText, bText) => {
    const { mine, theirs } = await sharedText("<p>A</p><p>B</p>");
    const a = openEditor(mine);
    const b = openEditor(theirs);
    caretAt(a, blockEnd(a, 0));
    caretAt(b, blockEnd(b, bBlock));
    for (let i = 0; i < Math.max(aText.length, bText.length); i++) {
      if (i < aText.length) typeAtCaret(a, aText[i]!);
      if (i < bText.length) typeAtCaret(b, bText[i]!);
      // let some keystrokes cross in flight, others arrive first
      if (i % 3 === 0) await new Promise((r) => setTimeout(r, 5));
    }
    await eventually(() => {
      expect(theirs.toString()).toBe(mine.toString());
      expect(html(a)).toBe(mine.toString());
      expect(html(b)).toBe(mine.toString());
    });
    const [first, second] = [...a.state.doc.content.content].map((node) => node.textContent);
    if (bBlock === 1) {
      expect([first, second]).toEqual([`A${aText}`, `B${bText}`]);
    } else {
      expect(second).toBe("B");
      expect([`A${aText}${bText}`, `A${bText}${aText}`]).toContain(first);
    }
  });

  it("shows the typist the text everyone has when the list places a keystroke elsewhere", async () => {
    const { mine, theirs } = await sharedText("<p>ab</p>");
    const a = openEditor(mine);
    // another writer whose clock runs a minute ahead appends "x"
    const ahead = Date.now() + 60_000;
    const clock = vi.spyOn(Date, "now").mockReturnValue(ahead);
    try {
      theirs.$jazz.applyDiff("<p>abx</p>");
    } finally {
      clock.mockRestore();
    }
    await eventually(() => expect(html(a)).toBe("<p>abx</p>"));
    // the typist types "z" between "b" and "x"; the list orders it after the newer "x"
    caretAt(a, 3);
    typeAtCaret(a, "z");
    await eventually(() => expect(theirs.toString()).toBe(mine.toString()));
    expect(mine.toString()).toBe("<p>abxz</p>");
    await eventually(() => expect(html(a)).toBe("<p>abxz</p>"));
    // the caret stays after the typist's letter, so the next one joins it
    typeAtCaret(a, "w");
    await eventually(() => expect(theirs.toString()).toBe("<p>abxzw</p>"));
    expect(html(a)).toBe("<p>abxzw</p>");
  });

  it.each([
    ["in another paragraph", "<p>ab</p><p>cdZ</p>", 2, ["<p>abxy</p><p>cdZ</p>"]],
    ["at the same spot", "<p>abZ</p><p>cd</p>", 0, ["<p>abxyZ</p><p>cd</p>", "<p>abZxy</p><p>cd</p>"]],
  ])("keeps a remote change that came in just before a keystroke %s", async (_name, remote, _block, results) => {
    const { mine } = await sharedText("<p>ab</p><p>cd</p>");
    const a = openEditor(mine);
    await tick();
    // a write on the same list, which the editor learns of only after the keystroke
    const other = await RichText.load(mine.$jazz.id, { loadAs: writers.alice });
    if (!other.$isLoaded) throw new Error("cannot load");
    caretAt(a, blockEnd(a, 0));
    other.$jazz.applyDiff(remote);
    typeAtCaret(a, "x");
    await eventually(() => expect(html(a)).toContain("Z"));
    typeAtCaret(a, "y");
    expect(results).toContain(mine.toString());
    expect(html(a)).toBe(mine.toString());
  });

  it("keeps a space typed at the end of a line while the other's change arrives", async () => {
    const { mine, theirs } = await sharedText("<p>hello</p><p>other</p>");
    const a = openEditor(mine);
    const b = openEditor(theirs);
    a.view.dispatch(a.state.tr.insertText(" ", blockEnd(a, 0)));
    b.view.dispatch(b.state.tr.insertText("!", blockEnd(b, 1)));
    await eventually(() => expect(html(a)).toBe("<p>hello </p><p>other!</p>"));
    a.view.dispatch(a.state.tr.insertText("world", blockEnd(a, 0)));
    await eventually(() => expect(html(b)).toBe("<p>hello world</p><p>other!</p>"));
  });
});

describe("remote documents replacing the open one", () => {
  it.each([
    ["shorter", "<h1>Title</h1><p>one two three</p><p>four</p>", "<p>x</p>"],
    ["restructured", "<p>a</p><p>b</p>", "<ul><li><p>a</p></li></ul><blockquote><p>b</p></blockquote>"],
    ["same start, new end", "<p>same</p><p>old</p>", "<p>same</p><pre><code>new</code></pre>"],
    ["a file atom removed", '<p>a</p><quendel-file fileid="f"></quendel-file>', "<p>a</p>"],
    // typed letters beside a mark keep the side they were typed on
    ["a letter after bold text", "<p><strong>ab</strong>cd</p>", "<p><strong>ab</strong>xcd</p>"],
    ["a letter at the end of bold text", "<p><strong>ab</strong>cd</p>", "<p><strong>abx</strong>cd</p>"],
    ["a letter before italic text", "<p>ab<em>cd</em></p>", "<p>abx<em>cd</em></p>"],
    ["letters deleted across a mark", "<p>ab<em>cd</em>ef</p>", "<p>a<em>d</em>ef</p>"],
    // not in written form: an element left open in one block reaches into the next one when the
    // whole page is read, so the changed block alone does not say what the text holds
    ["an unclosed mark", "<p>one</p><p>two</p>", "<p>o<em>ne</p><p>two</p>"],
    ["a quote opened inside a paragraph", "<p>ab</p><p>two</p>", "<p>a<blockquote>b</p><p>two</p>"],
    ["a list opened inside a paragraph", "<p>ab</p><p>two</p>", "<p>a<ul><li>b</p><p>two</p>"],
  ])("%s: the editor shows what the whole text reads as, with a valid selection", async (_name, before, after) => {
    const { mine, theirs } = await sharedText(before);
    const editor = openEditor(mine);
    editor.commands.focus("end");
    theirs.$jazz.applyDiff(after);
    await eventually(() => expect(html(editor)).toBe(docToHtml(htmlToDoc(after))));
    const { from, to } = editor.state.selection;
    expect(from).toBeLessThanOrEqual(editor.state.doc.content.size);
    expect(to).toBeLessThanOrEqual(editor.state.doc.content.size);
    expect(mine.toString()).toBe(after);
    // the next edit writes the editor's form, which repairs a text not in written form
    editor.commands.insertContentAt(editor.state.doc.content.size - 1, "!");
    expect(mine.toString()).toBe(html(editor));
  });
});

describe("clampSelection", () => {
  const long = htmlToDoc('<h1>Title</h1><p>one two three</p><quendel-file fileid="f"></quendel-file><p>end</p>');
  const short = htmlToDoc("<p>x</p>");
  it.each([
    ["a caret past the end", () => TextSelection.create(long, long.content.size - 1), [2, 2]],
    ["a range reaching past the end", () => TextSelection.create(long, 3, long.content.size - 1), [2, 2]],
    ["a selected file atom", () => NodeSelection.create(long, long.child(0).nodeSize + long.child(1).nodeSize), [2, 2]],
  ])("moves %s into a shorter document", (_name, selection, [from, to]) => {
    const clamped = clampSelection(selection(), short);
    expect([clamped.from, clamped.to]).toEqual([from, to]);
    expect(() => short.resolve(clamped.from)).not.toThrow();
  });
});
