// Keys and clicks in the real window, through XTest as a person gives them: a chat message typed fast
// and sent with Enter and the send button at once goes whole, once; quick open closed with Escape gives
// the keyboard back to where it was; the note brought in front over the chat's open menu takes it.
import assert from "node:assert/strict";
import { test } from "node:test";

import { focusWindow as focus, saveScreenshot, windowGeometry, windowsNamed, xdotool as xdo } from "./harness.mjs";
import { sessionForFile, signUpOrSkip, where } from "./signed-in.mjs";

const EMAIL = "keys.and.clicks@example.com";
const session = sessionForFile();

const xdotool = (...args) => xdo(session.x.display, args, 30000);

/** The main window, with the keyboard focus (no window manager runs on the display to give it). */
async function focusWindow() {
  const [id] = windowsNamed(session.x.display, "^Notes - quendelworth$");
  await focus(session.x.display, id);
  return windowGeometry(session.x.display, id);
}

/** Where on the screen the middle of the element `selector` names is. */
async function screenPoint(wd, selector) {
  const box = await wd.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, [selector]);
  const win = await focusWindow();
  return [String(win.x + box.x), String(win.y + box.y)];
}

const fail = (wd, more = async () => "") => async (e) => {
  throw new Error(`${e.message}\n${await more()}\n${await where(wd)}`);
};

const PROMPT = "[data-testid='chat-pane'] textarea";
const SEND = "[data-testid='chat-pane'] button[aria-label='Send message']";
const sentTexts = (wd) => wd.execute(`return [...document.querySelectorAll("[data-testid='chat-pane'] [data-role='user']")]
  .map((m) => m.firstElementChild.innerText.trim())`);


/**
 * Waits until the enabled element `selector` stays where it is from frame to frame and is what the
 * pointer meets at its middle, so a press lands on it and not where it slides from.
 */
function untilStill(wd, selector) {
  return wd.waitFor(`const button = document.querySelector(arguments[0]);
    const at = () => { const r = button.getBoundingClientRect(); return [r.left, r.top, r.left + r.width / 2, r.top + r.height / 2]; };
    const before = at();
    return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {
      const now = at();
      done(!button.disabled && now[0] === before[0] && now[1] === before[1] && button.contains(document.elementFromPoint(now[2], now[3])));
    })));`, 10000, [selector]).catch(fail(wd));
}
test("a message typed fast, sent with Enter and at once with the send button, goes whole and once", async (t) => {
  if (!(await signUpOrSkip(t, session, EMAIL))) return;
  const wd = session.driver.wd;
  await wd.waitFor(`return !!document.querySelector(arguments[0] + ":not([disabled])")`, 60000, [PROMPT]).catch(fail(wd));
  await focusWindow();
  xdotool("key", "ctrl+shift+u");
  await wd.waitFor(`return document.activeElement === document.querySelector(arguments[0])`, 10000, [PROMPT]).catch(fail(wd));
  // the chat has slid in front: the send button holds still and is what the pointer meets
  await untilStill(wd, SEND);
  const [sendX, sendY] = await screenPoint(wd, SEND);

  const message = "how much of the travel budget is left for the spring trip";
  // the keys 10 ms apart, then at once Enter, the pointer to the send button and its press
  xdotool("type", "--delay", "10", message);
  xdotool("key", "Return", "mousemove", sendX, sendY, "click", "1");
  const prompt = () => wd.execute(`return document.querySelector(arguments[0]).value`, [PROMPT]);
  await wd.waitFor(`return document.querySelectorAll("[data-testid='chat-pane'] [data-role='user']").length > 0`, 20000)
    .catch(fail(wd, async () => `the prompt holds ${JSON.stringify(await prompt())}`));
  // the turn is over (an answer, or an error) before the messages are read: a second send would show by then
  await wd.waitFor(`const pane = document.querySelector("[data-testid='chat-pane']");
    return !pane.querySelector("button[aria-label='Stop generation']")
      && ([...pane.querySelectorAll("[data-role='assistant']")].at(-1)?.firstElementChild?.innerText.trim()
        || /Retry|Try again with new chat/.test(pane.innerText))`, 60000)
    .catch(fail(wd));
  assert.deepEqual(await sentTexts(wd), [message], `the prompt holds ${JSON.stringify(await prompt())}`);
  assert.equal(await prompt(), "");
  await saveScreenshot(wd, "shell-chat-sent-by-click.png");
});

test("Escape in quick open gives the keyboard back to the note it was in", async (t) => {
  if (session.skipReason) return t.skip(session.skipReason);
  const wd = session.driver.wd;
  const editor = "[data-testid='note-pane'] .tiptap";
  // Ctrl+Shift+U from the chat brings the note in front, which takes the keyboard
  await focusWindow();
  if ((await wd.execute(`return new URLSearchParams(location.search).get("focus")`)) !== "chat") {
    xdotool("key", "ctrl+shift+u");
    await wd.waitFor(`return new URLSearchParams(location.search).get("focus") === "chat"`, 10000).catch(fail(wd));
  }
  xdotool("key", "ctrl+shift+u");
  await wd.waitFor(`return document.activeElement?.closest("[data-testid='note-pane']") !== null`, 10000).catch(fail(wd));
  xdotool("key", "ctrl+End");
  xdotool("type", "--delay", "20", " before");
  await wd.waitFor(`return document.querySelector(arguments[0]).textContent.endsWith(" before")`, 10000, [editor]).catch(fail(wd));

  await focusWindow();
  xdotool("key", "ctrl+p");
  await wd.waitFor(`return document.activeElement?.closest("[role=dialog]") !== null
    && document.activeElement.placeholder === "Select note"`, 10000).catch(fail(wd));
  xdotool("key", "Escape");
  await wd.waitFor(`return !document.querySelector("[role=dialog]")`, 10000).catch(fail(wd));
  xdotool("type", "--delay", "20", " after");
  await wd.waitFor(`return document.querySelector(arguments[0]).textContent.endsWith(" before after")`, 10000, [editor])
    .catch(fail(wd, () => wd.execute(`const a = document.activeElement; return "focus on " + (a ? a.tagName + "." + a.className : "nothing")`)));
});

test("with the chat's tools menu open, Ctrl+Shift+U gives the keyboard to the note", async (t) => {
  if (session.skipReason) return t.skip(session.skipReason);
  const wd = session.driver.wd;
  const editor = "[data-testid='note-pane'] .tiptap";
  const TOOLS = "[data-testid='chat-pane'] button[aria-label='AI tools']";
  const focusOn = () => wd.execute(`const a = document.activeElement;
    return "focus on " + (a ? a.tagName + "[role=" + a.getAttribute("role") + "]" : "nothing") + ", menu open: " + !!document.querySelector("[role=menu]")`);
  await focusWindow();
  if ((await wd.execute(`return new URLSearchParams(location.search).get("focus")`)) !== "chat") xdotool("key", "ctrl+shift+u");
  await wd.waitFor(`return document.activeElement === document.querySelector(arguments[0])`, 10000, [PROMPT]).catch(fail(wd));
  // the chat has slid in front: the button holds still
  await untilStill(wd, TOOLS);
  const [x, y] = await screenPoint(wd, TOOLS);
  xdotool("mousemove", x, y, "click", "1");
  await wd.waitFor(`return !!document.activeElement?.closest("[role=menu]")`, 10000).catch(fail(wd, focusOn));

  xdotool("key", "ctrl+shift+u");
  await wd.waitFor(`return new URLSearchParams(location.search).get("focus") === "note"`, 10000).catch(fail(wd));
  await wd.waitFor(`return document.activeElement?.closest("[data-testid='note-pane']") !== null && !document.querySelector("[role=menu]")`, 10000)
    .catch(fail(wd, focusOn));
  xdotool("type", "--delay", "20", " menu");
  await wd.waitFor(`return document.querySelector(arguments[0]).textContent.endsWith(" after menu")`, 10000, [editor]).catch(fail(wd, focusOn));
});
