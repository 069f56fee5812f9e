// "Download note" in the real program: a person signs up against a local cloud, opens the welcome note of
// the personal workspace and downloads it twice; the markdown file lands in the Downloads folder of the
// test's home, and the second download replaces the first file with the note as it is now. Then code pasted
// into the note becomes a code block of its language, detected by the model inside the program's web view.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { sleep, saveScreenshot } from "./harness.mjs";
import { byText, click, element, sessionForFile, signUpOrSkip, where } from "./signed-in.mjs";

const EMAIL = "note.download@example.com";
const session = sessionForFile();

/** The markdown files in the Downloads folder, by name. */
function downloads(dir) {
  if (!existsSync(dir)) return {};
  return Object.fromEntries(readdirSync(dir).filter((f) => f.endsWith(".md")).map((f) => [f, readFileSync(path.join(dir, f), "utf8")]));
}

async function downloadNote(wd) {
  await click(wd, await element(wd, "css selector", "button[aria-label='Note menu']"));
  await click(wd, await byText(wd, "div[@role='menuitem']", "Download note"));
}

async function waitForDownload(dir, check) {
  const end = Date.now() + 20000;
  for (;;) {
    const files = downloads(dir);
    const done = Object.entries(files).find(([, text]) => check(text));
    if (done) return { files, name: done[0], text: done[1] };
    if (Date.now() > end) throw new Error(`no matching download in ${dir}: ${JSON.stringify(files)}`);
    await sleep(200);
  }
}

test('"Download note" writes the note into the Downloads folder and replaces an earlier download', async (t) => {
  if (!(await signUpOrSkip(t, session, EMAIL))) return;
  const wd = session.driver.wd;

  const dir = path.join(session.home.env.HOME, "Downloads");
  mkdirSync(dir, { recursive: true });
  await downloadNote(wd);
  const first = await waitForDownload(dir, (text) => text.startsWith("---\ntitle: "));
  assert.match(first.text, /\ncreated_at: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\n\n---\n/);

  // the note changes, and the second download replaces the first file
  await wd.execute(`const editor = document.querySelector("[data-testid='note-scroll'] .tiptap");
    editor.focus();
    const selection = window.getSelection();
    selection.selectAllChildren(editor.lastElementChild);
    selection.collapseToEnd();
    document.execCommand("insertText", false, " Second version of the note");`);
  await sleep(500);
  await downloadNote(wd);
  const second = await waitForDownload(dir, (text) => text.includes("Second version of the note"));
  assert.equal(second.name, first.name);
  assert.deepEqual(Object.keys(second.files), [first.name]);

  await saveScreenshot(wd, "shell-note-download.png");
});

test("a note whose first heading is 400 characters long downloads under a name cut to 255 bytes", async (t) => {
  if (session.skipReason) {
    t.skip(session.skipReason);
    return;
  }
  const wd = session.driver.wd;
  const dir = path.join(session.home.env.HOME, "Downloads");
  const heading = "A very long heading ".repeat(21).trim();
  assert.ok(heading.length >= 400);
  await wd.execute(`const editor = document.querySelector("[data-testid='note-scroll'] .tiptap");
    editor.focus();
    const selection = window.getSelection();
    selection.selectAllChildren(editor.querySelector("h1") ?? editor.firstElementChild);
    document.execCommand("insertText", false, arguments[0]);`, [heading]);
  await sleep(500);
  await downloadNote(wd);
  const long = await waitForDownload(dir, (text) => text.includes(`# ${heading}`));
  assert.equal(Buffer.byteLength(long.name), 255);
  assert.ok(long.name.endsWith(".md"), long.name);
  assert.ok(long.name.startsWith("a_very_long_heading_a_very_long_heading_"), long.name);
  await saveScreenshot(wd, "shell-note-download-long-title.png");
});

const PYTHON = 'def greet(name):\n    """Say hello."""\n    message = f"Hello, {name}!"\n    print(message)\n    return message\n';

test("pasted Python code becomes a py code block in the real program", async (t) => {
  if (session.skipReason) {
    t.skip(session.skipReason);
    return;
  }
  const wd = session.driver.wd;
  await wd.waitFor("return !!document.querySelector(\"[data-testid='note-scroll'] .tiptap\")", 60000);
  // a paste before the model has loaded is not detected
  await wd.waitFor("return performance.getEntriesByName('qw:local-ml:ready').length > 0", 30000);
  await wd.execute(`const editor = document.querySelector("[data-testid='note-scroll'] .tiptap");
    editor.focus();
    const selection = window.getSelection();
    selection.selectAllChildren(editor.lastElementChild);
    selection.collapseToEnd();
    document.execCommand("insertParagraph");
    const transfer = new DataTransfer();
    transfer.setData("text/plain", arguments[0]);
    editor.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));`, [PYTHON]);
  await wd.waitFor("return !!document.querySelector(\"[data-testid='note-scroll'] pre code.language-py\")", 30000).catch(async (e) => {
    throw new Error(`${e.message}\n${await where(wd)}`);
  });
  const text = await wd.execute("return document.querySelector(\"[data-testid='note-scroll'] pre code.language-py\").textContent");
  assert.equal(text, PYTHON);
});
