// The workspace screen in the real program: a person signs up against a local cloud and lands on the
// welcome note of the personal workspace; in a window wide enough, the chat and the note stand side by
// side beside the side menu's notes list. The screenshot goes into the test log.
import assert from "node:assert/strict";
import { test } from "node:test";

import { sleep, windowsNamed, saveScreenshot, xdotool } from "./harness.mjs";
import { element, sessionForFile, signUpOrSkip, where } from "./signed-in.mjs";

const EMAIL = "main.screen@example.com";
const session = sessionForFile();

test("the journal layout shows the side menu, the note and the chat side by side", async (t) => {
  if (!(await signUpOrSkip(t, session, EMAIL))) return;
  const wd = session.driver.wd;

  // the welcome note in the editor and in the notes list, the chat's prompt, the menu beside them
  await wd.waitFor(`return [...document.querySelectorAll("[data-testid='notes-list'] [role='link'], [data-testid='notes-list'] a")]
    .some((row) => row.textContent.includes("Welcome to Notes - quendelworth"))
    && document.querySelector("[data-testid='note-pane'] .tiptap")?.textContent.includes("Welcome to Notes - quendelworth")
    && !!document.querySelector("[data-testid='chat-pane'] textarea")`, 60000).catch(async (e) => {
    throw new Error(`${e.message}\n${await where(wd)}`);
  });
  // a window wide enough for both panes beside the menu (the screen is 1280 wide)
  const [id] = windowsNamed(session.x.display, "^Notes - quendelworth$");
  xdotool(session.x.display, ["windowsize", id, 1270, 900]);
  await wd.waitFor("return window.innerWidth >= 1260", 10000);
  const measure = () => wd.execute(`const box = (id) => {
      const r = document.querySelector("[data-testid='" + id + "']").getBoundingClientRect();
      return { left: Math.round(r.left), right: Math.round(r.right), width: Math.round(r.width) };
    };
    return { width: window.innerWidth, chat: box("chat-pane"), note: box("note-pane"), menu: box("side-menu"), main: box("main-container") };`);
  // The panes slide into place, and the slide can start late while the page is busy loading: wait (up to
  // 15 s) for the side-by-side layout, read twice a moment apart to the same values.
  const sideBySide = (b) =>
    b.menu.width === 360 &&
    b.main.right <= b.menu.left + 1 &&
    b.chat.left >= b.main.left - 1 && b.chat.right <= b.note.left + 1 &&
    b.note.right <= b.main.right + 1 && b.chat.width === b.note.width;
  let boxes = await measure();
  for (const end = Date.now() + 15000; Date.now() < end; ) {
    await sleep(300);
    const again = await measure();
    const settled = JSON.stringify(again) === JSON.stringify(boxes);
    boxes = again;
    if (settled && sideBySide(boxes)) break;
  }
  // chat, then note, side by side inside the main container, left of the 360 px menu
  assert.ok(sideBySide(boxes), JSON.stringify(boxes));

  await saveScreenshot(wd, "shell-main-screen.png");
});

test("a person asks the offline assistant in the real window and sees the answer", async (t) => {
  if (session.skipReason) {
    t.skip(session.skipReason);
    return;
  }
  const wd = session.driver.wd;
  const prompt = await element(wd, "css selector", "[data-testid='chat-pane'] textarea");
  // WebDriver's Enter key sends the message as a person's Enter does
  await wd.s("POST", `/element/${prompt}/value`, { text: "create a todo item: buy milk\uE007" });
  await wd.waitFor(`const pane = document.querySelector("[data-testid='chat-pane']");
    const answers = [...pane.querySelectorAll("[data-role='assistant']")];
    return pane.textContent.includes("Created Todo item") && /buy milk/i.test(answers.at(-1)?.innerText ?? "")`, 60000).catch(async (e) => {
    throw new Error(`${e.message}\n${await where(wd)}`);
  });
  // the screenshot is taken at a paint after it was asked for, so it shows the answer
  await saveScreenshot(wd, "shell-chat.png");
});
