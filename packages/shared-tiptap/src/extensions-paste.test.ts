import { captureLogs, messagesOf } from "@quendelworth/utils/testing";
import { Editor } from "@tiptap/core";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { inertExtensions } from "./editor.fixture";
import { getRichEditorExtensions } from "./extensions";
import { docToHtml } from "./serde";

type Pending = { text: string; resolve(result: { language: string; confidence: number } | null): void; reject(error: Error): void };
const detection = vi.hoisted(() => ({ pending: [] as Pending[] }));

// Detection answers only when a test says so, like a model that takes its time.
vi.mock("@quendelworth/detect-programming-language", () => ({
  detectProgrammingLanguage: (text: string) =>
    new Promise((resolve, reject) => detection.pending.push({ text, resolve, reject })),
}));

// The first detection loads its module: on a loaded machine that takes longer than vi.waitFor's default second.
const until = (check: () => void) => vi.waitFor(check, { timeout: 10_000 });

const editors: Editor[] = [];
const records = captureLogs();
beforeEach(() => {
  detection.pending.length = 0;
});
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
});

const open = (content = "<p></p>", extensions = inertExtensions()) => {
  const element = document.createElement("div");
  document.body.append(element);
  const editor = new Editor({ element, extensions, content });
  editors.push(editor);
  editor.commands.focus("end");
  return editor;
};

/** A paste event as the web view delivers it, through every handler of the editor. */
const paste = (editor: Editor, flavours: Record<string, string>, files: File[] = []) => {
  const event = new Event("paste", { bubbles: true, cancelable: true });
  Object.defineProperty(event, "clipboardData", {
    value: { types: Object.keys(flavours), files, items: [], getData: (type: string) => flavours[type] ?? "" },
  });
  editor.view.dom.dispatchEvent(event);
};

/** Answers the oldest pending detection and lets its transaction land. */
const answer = async (result: { language: string; confidence: number } | null) => {
  await until(() => expect(detection.pending.length).toBeGreaterThan(0));
  records.length = 0;
  detection.pending.shift()!.resolve(result);
  await until(() => expect(records.some((r) => /language detected/.test(r.message.join("")))).toBe(true));
  await new Promise((resolve) => setTimeout(resolve, 0));
};

const messages = () => messagesOf(records);

const PY = "def add(a, b):\n    return a + b";
const PY_BLOCK = '<pre><code class="language-py">def add(a, b):\n    return a + b</code></pre>';

describe("pasted code", () => {
  it.each([
    ["LF", PY],
    ["CRLF", "def add(a, b):\r\n    return a + b"],
    ["lone CR", "def add(a, b):\r    return a + b"],
  ])("becomes a code block of the detected language (%s line ends become LF)", async (_name, text) => {
    const editor = open();
    paste(editor, { "text/plain": text });
    await until(() => expect(detection.pending.map((p) => p.text)).toEqual([text]));
    await answer({ language: "py", confidence: 0.9 });
    expect(docToHtml(editor.state.doc)).toBe(PY_BLOCK);
  });

  it("stays as pasted when nothing is detected", async () => {
    const editor = open();
    paste(editor, { "text/plain": "Lunch with the team on Friday at noon." });
    await answer(null);
    expect(docToHtml(editor.state.doc)).toBe("<p>Lunch with the team on Friday at noon.</p>");
    expect(messages()).toContain("No programming language detected");
  });

  it("replaces only the pasted content, keeping the text around it", async () => {
    const editor = open("<p>before after</p>");
    editor.commands.setTextSelection(8);
    paste(editor, { "text/plain": "SELECT id FROM notes" });
    await answer({ language: "sql", confidence: 0.8 });
    expect(docToHtml(editor.state.doc)).toBe(
      '<p>before </p><pre><code class="language-sql">SELECT id FROM notes</code></pre><p>after</p>',
    );
  });

  it("replaces rich pasted content by the plain text", async () => {
    const editor = open();
    paste(editor, {
      "text/plain": "x = 1\ny = 2",
      "text/html": '<ul><li><p><b style="color:red">x</b> = 1</p></li><li><p><a href="https://example.com">y</a> = 2</p></li></ul>',
    });
    await answer({ language: "py", confidence: 0.5 });
    expect(docToHtml(editor.state.doc)).toBe('<pre><code class="language-py">x = 1\ny = 2</code></pre>');
  });
});

describe("changes between the paste and its result", () => {
  it.each([
    ["typed right after it", (e: Editor) => e.commands.insertContent("!"), `${PY_BLOCK}<p>!</p>`],
    [
      "typed right before it",
      (e: Editor) => e.commands.insertContentAt(1, "# "),
      `<p># </p>${PY_BLOCK}`,
    ],
  ])("text %s is kept", async (_name, edit, html) => {
    const editor = open();
    paste(editor, { "text/plain": PY });
    edit(editor);
    await answer({ language: "py", confidence: 0.9 });
    expect(docToHtml(editor.state.doc)).toBe(html);
  });

  it.each([
    ["edited", (e: Editor) => e.commands.insertContentAt(5, "X"), "<p>def Xadd(a, b):</p><p>    return a + b</p>"],
    ["deleted", (e: Editor) => e.commands.clearContent(), "<p></p>"],
  ])("pasted content %s meanwhile is left alone", async (_name, edit, html) => {
    const editor = open();
    paste(editor, { "text/plain": PY });
    edit(editor);
    await answer({ language: "py", confidence: 0.9 });
    expect(docToHtml(editor.state.doc)).toBe(html);
  });

  it("a result for an earlier paste does not touch a later one", async () => {
    const editor = open();
    paste(editor, { "text/plain": "first = 1" });
    paste(editor, { "text/plain": "second = 2" });
    await answer({ language: "py", confidence: 0.9 });
    expect(messages()).toContain("pasteRange not found");
    expect(docToHtml(editor.state.doc)).toBe("<p>first = 1second = 2</p>");
    await answer({ language: "py", confidence: 0.9 });
    expect(docToHtml(editor.state.doc)).toBe('<p>first = 1</p><pre><code class="language-py">second = 2</code></pre>');
  });
});

describe("pastes detection leaves alone", () => {
  it("code pasted with editor metadata stays the framework's code block", async () => {
    const editor = open();
    paste(editor, { "text/plain": "let x = 1;", "vscode-editor-data": JSON.stringify({ mode: "rust" }) });
    await answer({ language: "js", confidence: 0.9 });
    expect(messages()).toContain("pasteRange not found");
    expect(docToHtml(editor.state.doc)).toBe('<pre><code class="language-rust">let x = 1;</code></pre>');
  });

  it("a pasted file goes to the upload, not into a code block", async () => {
    const uploads: File[] = [];
    const editor = open(
      "<p></p>",
      getRichEditorExtensions({
        fileUpload: { uploadFile: (file) => (uploads.push(file), new Promise(() => {})), fileDisplay: () => null, onFileUploadKey: () => {} },
        link: { linkRenderer: () => null },
      }),
    );
    const file = new File(["print(1)"], "report.py", { type: "text/x-python" });
    paste(editor, { "text/plain": "print('report')  # report.py" }, [file]);
    await answer({ language: "py", confidence: 0.9 });
    expect(uploads).toEqual([file]);
    expect(messages()).toContain("pasteRange not found");
    expect(docToHtml(editor.state.doc)).toBe("<p></p>");
  });

  it("text pasted into a code block stays in that block", async () => {
    const editor = open('<pre><code class="language-sql">SELECT 1;</code></pre>');
    paste(editor, { "text/plain": "\nSELECT 2;" });
    await answer({ language: "sql", confidence: 0.9 });
    expect(docToHtml(editor.state.doc)).toBe('<pre><code class="language-sql">SELECT 1;\nSELECT 2;</code></pre>');
  });

  it("a failed detection is logged and changes nothing", async () => {
    const editor = open();
    paste(editor, { "text/plain": PY });
    await until(() => expect(detection.pending.length).toBe(1));
    detection.pending.shift()!.reject(new Error("model broke"));
    await until(() => expect(messages()).toContain("Failed to detect programming language"));
    expect(docToHtml(editor.state.doc)).toBe("<p>def add(a, b):</p><p>    return a + b</p>");
  });

  it("an empty plain-text flavour starts no detection", async () => {
    const editor = open();
    paste(editor, { "text/html": "<p>only html</p>" });
    expect(docToHtml(editor.state.doc)).toBe("<p>only html</p>");
    // detections start in paste order: once the next paste's has started, the first would have too
    paste(editor, { "text/plain": PY });
    await until(() => expect(detection.pending.length).toBeGreaterThan(0));
    expect(detection.pending.map((p) => p.text)).toEqual([PY]);
  });

});
const link = (href: string, title: string) =>
  `<a target="_blank" rel="noopener noreferrer nofollow" href="${href}" data-description="">${title}</a>`;

describe("pasting", () => {
  it.each([
    [
      "two paragraphs with a markdown link each",
      (e: Editor) => e.view.pasteHTML("<p>a [one](example.com) b</p><p>[two](example.org) c</p>"),
      `<p>a ${link("https://example.com", "one")} b</p><p>${link("https://example.org", "two")} c</p>`,
    ],
    [
      "a markdown link to a full address: one atom",
      (e: Editor) => e.view.pasteText("see [docs](https://example.com/x) now"),
      `<p>see ${link("https://example.com/x", "docs")} now</p>`,
    ],
    [
      "a bare address",
      (e: Editor) => e.view.pasteText("visit https://example.com/page today"),
      `<p>visit ${link("https://example.com/page", "example.com")} today</p>`,
    ],
    [
      "styled HTML: the styles are gone",
      (e: Editor) => e.view.pasteHTML('<p><span style="font-weight: bold; font-style: italic">plain</span></p>'),
      "<p>plain</p>",
    ],
  ])("%s", (_name, paste, html) => {
    const editor = open();
    paste(editor);
    expect(docToHtml(editor.state.doc)).toBe(html);
  });
});
