// Daily use in the real window, with XTest keys and presses as a person gives them: a note written after
// settings → Workspaces → Select shows in the writer's own list and in quick open, and sub items typed
// straight after the press that opens their editor are kept whole.
import assert from "node:assert/strict";
import { test } from "node:test";

import { focusWindow as focus, saveScreenshot, windowsNamed, windowGeometry, xdotool as xdo } from "./harness.mjs";
import { sessionForFile, signUpOrSkip, where } from "./signed-in.mjs";

const EMAIL = "daily.writer@example.com";
const session = sessionForFile();

const xdotool = (...args) => xdo(session.x.display, args);
const typeKeys = (text) => xdo(session.x.display, ["type", "--delay", 20, text], 10000 + 80 * text.length);

/** The main window, with the keyboard focus (no window manager runs on the display to give it). */
async function focusWindow() {
  const [id] = windowsNamed(session.x.display, "^Notes - quendelworth$");
  await focus(session.x.display, id);
  return windowGeometry(session.x.display, id);
}

const fail = (wd) => async (e) => {
  throw new Error(`${e.message}\n${await where(wd)}`);
};

// The element an XPath names, in the page (the last one when several match: menus and dialogs come last).
const FIND = `const found = document.evaluate(arguments[0], document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
  const el = found.snapshotLength ? found.snapshotItem(found.snapshotLength - 1) : null;`;

/**
 * Presses the pointer in the middle of the element `xpath` names, through XTest, once a press there
 * reaches it: drawn, in the same place as at the last look, and under nothing else; then types `typed`.
 */
async function press(wd, xpath, typed = "") {
  await wd.execute("window.__pressAt = null");
  const box = await wd
    .waitFor(`${FIND} if (!el) return null; const r = el.getBoundingClientRect();
      const at = { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
      const was = window.__pressAt; window.__pressAt = at;
      const hit = document.elementFromPoint(at.x, at.y);
      return r.width > 0 && was?.x === at.x && was?.y === at.y && !!hit && (el.contains(hit) || hit.contains(el)) && at;`, 20000, [xpath])
    .catch(fail(wd));
  const win = await focusWindow();
  // what is typed goes in the same call, straight after the press, as a quick hand types
  const typing = typed ? ["type", "--delay", "5", typed] : [];
  xdo(session.x.display, ["mousemove", win.x + box.x, win.y + box.y, "click", "1", ...typing], 10000 + 80 * typed.length);
}

const byText = (tag, text) => `//${tag}[normalize-space()='${text}']`;
const NOTE = "[data-testid='note-pane'] .tiptap";
const inList = (wd, text, timeoutMs = 25000) =>
  wd.waitFor(`return document.querySelector("[data-testid='notes-list']")?.innerText.includes(arguments[0])`, timeoutMs, [text]).catch(fail(wd));

/** Settings → Workspaces → Select on the workspace's card, back in the workspace. */
async function reselect(wd) {
  await press(wd, "//button[@aria-label='Settings']");
  await press(wd, "//*[@role='menuitem'][normalize-space()='Workspaces']");
  await press(wd, byText("button", "Select"));
  await wd.waitFor(`return /^\\/app\\/co_\\w+\\/co_\\w+/.test(location.pathname) && !!document.querySelector(arguments[0])`, 30000, [NOTE])
    .catch(fail(wd));
}

/** Ctrl+N and a line typed at once; resolves once the new note holds it. */
async function newNote(wd, text) {
  const before = await wd.execute("return location.pathname");
  await focusWindow();
  xdotool("key", "ctrl+n");
  typeKeys(text);
  await wd.waitFor(`return location.pathname !== arguments[1] && document.querySelector(arguments[2])?.textContent === arguments[0]`, 20000,
    [text, before, NOTE]).catch(fail(wd));
}

test("a note written after settings → Workspaces → Select shows in the writer's list and in quick open", async (t) => {
  if (!(await signUpOrSkip(t, session, EMAIL))) return;
  const wd = session.driver.wd;
  await wd.waitFor(`return document.querySelector(arguments[0])?.textContent.includes("Welcome to Notes")`, 60000, [NOTE]).catch(fail(wd));
  await newNote(wd, "Early ledger of the quay");

  for (const text of ["Quay inventory after select", "Second look at the quay"]) {
    await reselect(wd);
    await newNote(wd, text);
    await inList(wd, text);
    xdotool("key", "ctrl+p");
    await wd.waitFor(`return document.activeElement?.getAttribute("placeholder") === "Select note"`, 10000).catch(fail(wd));
    typeKeys(text.split(" ").slice(0, 2).join(" "));
    await wd.waitFor(`return [...document.querySelectorAll("[role=dialog] [cmdk-item]")].some((item) => item.textContent.includes(arguments[0]))`,
      15000, [text]).catch(fail(wd));
    xdotool("key", "Escape");
    await wd.waitFor(`return !document.querySelector("[role=dialog]")`, 10000).catch(fail(wd));
  }
  await saveScreenshot(wd, "shell-daily-writes-list.png");
});

/** Waits until the todo tab's rows, sub items included, are named `names`, in order. */
async function namesAre(wd, names) {
  const shown = `return [...document.querySelectorAll("aside [data-quest-row] input[aria-label='Todo Item name']")].map((input) => input.value)`;
  await wd.waitFor(`${shown}.join("|") === arguments[0]`, 30000, [names.join("|")]).catch(async (e) => {
    throw new Error(`${e.message}\nnames: ${JSON.stringify(await wd.execute(shown))}\n${await where(wd)}`);
  });
}

test("a todo item and two sub items, each typed straight after the press that opens its editor, are kept whole", async (t) => {
  if (session.skipReason) return t.skip(session.skipReason);
  const wd = session.driver.wd;
  await press(wd, "//*[@role='tab'][normalize-space()='Todo Items']");
  await press(wd, byText("button", "New Todo Item"), "Repaint the lighthouse");
  xdotool("key", "ctrl+Return");
  await namesAre(wd, ["Repaint the lighthouse"]);
  await press(wd, "//aside//*[@data-quest-row]//*[@aria-label='Expand']");

  for (const name of ["Buy white paint", "Hire a ladder"]) {
    await press(wd, byText("button", "New Sub Item"), name);
    xdotool("key", "ctrl+Return");
  }
  await namesAre(wd, ["Repaint the lighthouse", "Buy white paint", "Hire a ladder"]);
  await saveScreenshot(wd, "shell-daily-writes-sub-items.png");
});
