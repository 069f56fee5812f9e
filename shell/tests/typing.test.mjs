// Typing in the real window, key by key through XTest as a person types: new notes take what is typed
// right after Ctrl+N, the in-app shortcuts reach the page before GTK's input method in every field
// (which takes Ctrl+Shift+U for Unicode entry), composed characters still type, and a fast-typed chat
// message arrives whole.
import assert from "node:assert/strict";
import { test } from "node:test";

import { focusWindow as focus, windowGeometry, windowsNamed, xdotool as xdo } from "./harness.mjs";
import { sessionForFile, signUpOrSkip, where } from "./signed-in.mjs";

const EMAIL = "typing.person@example.com";
const session = sessionForFile();

const xdotool = (...args) => xdo(session.x.display, args);

/** The main window, with the keyboard focus (no window manager runs on the display to give it). */
async function focusWindow() {
  const [id] = windowsNamed(session.x.display, "^Notes - quendelworth$");
  await focus(session.x.display, id);
  return windowGeometry(session.x.display, id);
}

/** Presses the pointer inside the element `selector` names, through XTest. */
async function pressInside(wd, selector) {
  const box = await wd.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: Math.round(r.left + Math.min(40, r.width / 2)), y: Math.round(r.top + Math.min(12, r.height / 2)) };`, [selector]);
  const win = await focusWindow();
  xdotool("mousemove", String(win.x + box.x), String(win.y + box.y), "click", "1");
}

const typeKeys = (text, delayMs = 10) => xdo(session.x.display, ["type", "--delay", delayMs, text], 10000 + 4 * delayMs * text.length);

const noteText = (wd) => wd.execute(`return document.querySelector("[data-testid='note-pane'] .tiptap")?.textContent ?? null`);

const fail = (wd) => async (e) => {
  throw new Error(`${e.message}\n${await where(wd)}`);
};

/** A press into the open note, then the caret to its end. */
async function caretAtNoteEnd(wd) {
  await pressInside(wd, "[data-testid='note-pane'] .tiptap");
  await wd.waitFor(`return document.activeElement?.closest("[data-testid='note-pane']") !== null`, 10000).catch(fail(wd));
  xdotool("key", "ctrl+End");
}

test("Ctrl+N three times, each followed by typing at once, leaves three notes with their text", async (t) => {
  if (!(await signUpOrSkip(t, session, EMAIL))) return;
  const wd = session.driver.wd;
  await wd.waitFor(`return document.querySelector("[data-testid='note-pane'] .tiptap")?.textContent.includes("Welcome to Notes")
    && !!document.querySelector("[data-testid='chat-pane'] textarea:not([disabled])")`, 60000).catch(fail(wd));
  const welcome = await noteText(wd);
  // the caret in the welcome note first: the note pane has the focus when the new notes open
  await pressInside(wd, "[data-testid='note-pane'] .tiptap");
  await wd.waitFor(`return document.activeElement?.closest("[data-testid='note-pane']") !== null`, 10000).catch(fail(wd));

  const texts = ["Alpha plans for Monday", "Bravo notes on the budget", "Charlie call with Dana"];
  const paths = [];
  for (const text of texts) {
    await focusWindow();
    xdotool("key", "ctrl+n");
    typeKeys(text);
    await wd.waitFor(`return document.querySelector("[data-testid='note-pane'] .tiptap")?.textContent === arguments[0]`, 20000, [text])
      .catch(fail(wd));
    paths.push(await wd.execute("return location.pathname"));
  }
  assert.equal(new Set(paths).size, 3, `three notes: ${paths.join(", ")}`);
  // every text stayed in its own note, and none went into the note open before
  await wd.waitFor(`const rows = document.querySelector("[data-testid='notes-list']")?.innerText ?? "";
    return arguments[0].every((text) => rows.includes(text))`, 20000, [texts]).catch(fail(wd));
  await wd.execute(`history.back()`);
  for (const [i, path] of paths.slice(0, 2).reverse().entries()) {
    await wd.waitFor(`return location.pathname === arguments[0]
      && document.querySelector("[data-testid='note-pane'] .tiptap")?.textContent === arguments[1]`, 20000,
    [path, texts[1 - i]]).catch(fail(wd));
    await wd.execute(`history.back()`);
  }
  await wd.waitFor(`return document.querySelector("[data-testid='note-pane'] .tiptap")?.textContent === arguments[0]`, 20000, [welcome])
    .catch(fail(wd));
});

test("a note chosen in quick open takes what is typed right after the choice", async (t) => {
  if (session.skipReason) return t.skip(session.skipReason);
  const wd = session.driver.wd;
  const bravo = "Bravo notes on the budget";
  // a note opens with the caret at its start
  for (const typed of ["first ", "again "]) {
    // the second time the note chosen is the one open already
    await focusWindow();
    xdotool("key", "ctrl+p");
    await wd.waitFor(`return document.activeElement?.getAttribute("placeholder") === "Select note"`, 10000).catch(fail(wd));
    typeKeys("Bravo");
    await wd.waitFor(`return [...document.querySelectorAll("[role=dialog] [cmdk-item]")].some((item) => item.textContent.includes("Bravo"))`, 10000)
      .catch(fail(wd));
    xdotool("key", "Return");
    typeKeys(typed);
    // every key typed, its last space too: the page may take the word before the space that follows it
    await wd.waitFor(`const text = document.querySelector("[data-testid='note-pane'] .tiptap")?.textContent ?? "";
      return text.includes(arguments[0])`, 20000, [typed])
      .catch(fail(wd));
  }
  const text = await noteText(wd);
  assert.equal(text, `again first ${bravo}`);
  assert.ok(!(await wd.execute(`return document.querySelector("[role=dialog]") !== null`)));
});

test("Ctrl+Shift+U with the caret in a note moves the focus to the chat and types nothing into the note", async (t) => {
  if (session.skipReason) return t.skip(session.skipReason);
  const wd = session.driver.wd;
  await caretAtNoteEnd(wd);
  typeKeys(" and more");
  await wd.waitFor(`return document.querySelector("[data-testid='note-pane'] .tiptap")?.textContent.endsWith(" and more")`, 10000)
    .catch(fail(wd));
  const before = await noteText(wd);

  await focusWindow();
  xdotool("key", "ctrl+shift+u");
  await wd.waitFor(`return new URLSearchParams(location.search).get("focus") === "chat"
    && document.activeElement === document.querySelector("[data-testid='chat-pane'] textarea")`, 10000).catch(fail(wd));
  typeKeys("where is");
  await wd.waitFor(`return document.querySelector("[data-testid='chat-pane'] textarea").value === "where is"`, 10000).catch(fail(wd));
  assert.equal(await noteText(wd), before);

  // and back: the note takes the keyboard again and keeps its text
  xdotool("key", "ctrl+shift+u");
  await wd.waitFor(`return document.activeElement?.closest("[data-testid='note-pane']") !== null`, 10000).catch(fail(wd));
  assert.equal(await noteText(wd), before);
  // the question is taken back out of the chat, and the note has the keyboard again
  const inChat = `return document.activeElement === document.querySelector("[data-testid='chat-pane'] textarea")`;
  xdotool("key", "ctrl+shift+u");
  await wd.waitFor(inChat, 10000).catch(fail(wd));
  xdotool("key", "ctrl+a", "BackSpace");
  await wd.waitFor(`return document.querySelector("[data-testid='chat-pane'] textarea").value === ""`, 10000).catch(fail(wd));
  xdotool("key", "ctrl+shift+u");
  await wd.waitFor(`return document.activeElement?.closest("[data-testid='note-pane']") !== null`, 10000).catch(fail(wd));
});

test("accented letters composed with a dead key still type into the note", async (t) => {
  if (session.skipReason) return t.skip(session.skipReason);
  const wd = session.driver.wd;
  await focusWindow();
  xdotool("key", "ctrl+End");
  xdotool("key", "space", "dead_acute", "e", "dead_diaeresis", "u");
  await wd.waitFor(`return document.querySelector("[data-testid='note-pane'] .tiptap")?.textContent.endsWith(" éü")`, 10000)
    .catch(fail(wd));
});

test("a chat message typed fast (10 ms between keys) and sent with Enter arrives whole", async (t) => {
  if (session.skipReason) return t.skip(session.skipReason);
  const wd = session.driver.wd;
  await focusWindow();
  xdotool("key", "ctrl+shift+u");
  await wd.waitFor(`return document.activeElement === document.querySelector("[data-testid='chat-pane'] textarea")
    && document.activeElement.value === ""`, 10000).catch(fail(wd));
  await wd.execute(`window.__logs = []; for (const level of ["error", "warn", "info", "log"]) { const was = console[level];
    console[level] = (...a) => { window.__logs.push(level + " " + a.map((x) => { try { return typeof x === "string" ? x : JSON.stringify(x); } catch { return String(x); } }).join(" ").slice(0, 400)); was.apply(console, a); }; }`);
  const message = "what is left of the travel budget";
  await focusWindow();
  typeKeys(message);
  xdotool("key", "Return");
  await wd.waitFor(`const sent = [...document.querySelectorAll("[data-testid='chat-pane'] [data-role='user']")];
    return sent.at(-1)?.innerText.trim().startsWith(arguments[0])`, 20000, [message]).catch(async (e) => {
    const typed = await wd.execute(`return document.querySelector("[data-testid='chat-pane'] textarea").value`);
    const logs = await wd.execute("return window.__logs");
    throw new Error(`${e.message}\nthe prompt holds: ${JSON.stringify(typed)}\n${logs.join("\n")}\n${await where(wd)}`);
  });
  const sent = await wd.execute(`return [...document.querySelectorAll("[data-testid='chat-pane'] [data-role='user']")].at(-1).innerText`);
  assert.ok(sent.includes(message) && !sent.includes(message + "t"), sent);
  assert.equal(await wd.execute(`return document.querySelector("[data-testid='chat-pane'] textarea").value`), "");
});
