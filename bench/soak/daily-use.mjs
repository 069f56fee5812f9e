// Daily-use soak: two people in real windows (each program on a display of its own, one local cloud)
// share a workspace and use it for SOAK_SECONDS (1800): Workspaces → Select, new notes, a file pasted
// into a note, todo items with sub items, tags whose names share a key, a chat message. After each step
// it checks what the people see: every note typed is in both people's lists and its text whole, the
// notes of the round and a few older ones are in both people's quick open, every file is in its note,
// every item and sub item is in the todo tab, both tags are on the note, the message is sent whole.
// Stops at the first miss and says what is missing where.
// Not a test of .ci/run: `node bench/soak/daily-use.mjs` after `make build`.
import path from "node:path";
import { fileURLToPath } from "node:url";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
process.env.QW_APP_BINARY ||= path.join(REPO, process.env.BUILD || "build", "shell", "quendelworth-notes-test");
const { APP, focusWindow, launchShell, quitShell, sleep, startDisplay, tempHome, windowGeometry, windowsNamed, xdotool } = await import(
  "../../shell/tests/harness.mjs"
);
const { builtValues, startBuiltCloud } = await import("../../shell/tests/local-cloud.mjs");
const { element, signUp, type, where } = await import("../../shell/tests/signed-in.mjs");

const SECONDS = Number(process.env.SOAK_SECONDS || 1800);
const OLDER_LOOKED_UP = 3;

const found = builtValues();
if (found.missing) {
  console.error(`soak: no local cloud build values (${found.missing} is missing): run \`make build\` first`);
  process.exit(2);
}

const NOTE = "[data-testid='note-pane'] .tiptap";
const CTRL = "\uE009";
const SHIFT = "\uE008";
const ENTER = "\uE007";
const ESCAPE = "\uE00C";

/** Key presses into what holds the focus: `chord` keys held together, or each character of `text` in turn. */
function keys(wd, { chord, text }) {
  const actions = chord
    ? [...chord.map((value) => ({ type: "keyDown", value })), ...[...chord].reverse().map((value) => ({ type: "keyUp", value }))]
    : [...text].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
  return wd.s("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
}

/**
 * Presses the pointer (XTest, on the person's display) in the middle of the element `xpath` names, once
 * a press there reaches it: drawn, where it was at the last look, under nothing else (only moves the
 * pointer there without `press`).
 */
async function pressOn(person, xpath, timeoutMs = 30000, press = true) {
  const { wd, display } = person;
  await wd.execute("window.__pressAt = null");
  const box = await expectOn(person, `const found = document.evaluate(arguments[0], document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
    const el = found.snapshotLength ? found.snapshotItem(found.snapshotLength - 1) : null;
    if (!el) return null;
    el.scrollIntoView({ block: "nearest" });
    const r = el.getBoundingClientRect();
    const at = { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    const was = window.__pressAt; window.__pressAt = at;
    const hit = document.elementFromPoint(at.x, at.y);
    return r.width > 0 && was?.x === at.x && was?.y === at.y && !!hit && (el.contains(hit) || hit.contains(el)) && at;`,
  `something to press at ${xpath}`, [xpath], timeoutMs);
  const [id] = windowsNamed(display, "^Notes - quendelworth$");
  await focusWindow(display, id);
  const win = windowGeometry(display, id);
  xdotool(display, ["mousemove", win.x + box.x, win.y + box.y, ...(press ? ["click", "1"] : [])]);
}

/** Moves the pointer over the element `xpath` names, as `pressOn` finds it. */
const hoverOn = (person, xpath) => pressOn(person, xpath, 30000, false);
const button = (text) => `//button[normalize-space()='${text}' or @aria-label='${text}']`;

class Miss extends Error {}

/** Waits for `script` to hold; a miss names `what` and the page. */
async function expectOn(person, script, what, args = [], timeoutMs = 30000) {
  try {
    return await person.wd.waitFor(script, timeoutMs, args);
  } catch {
    throw new Miss(`${person.name}: ${what}\n${await where(person.wd)}`);
  }
}

/** Settings → Workspaces; a press the menu did not take is given again, as a person would. */
async function openWorkspaces(person) {
  const { wd } = person;
  for (let attempt = 0; ; attempt++) {
    await pressOn(person, "//button[@aria-label='Settings']");
    await pressOn(person, "//*[@role='menuitem'][normalize-space()='Workspaces']");
    const there = await wd.waitFor(`return document.body.innerText.includes("My Workspaces")`, 10000).catch(() => false);
    if (there) return;
    if (attempt === 2) throw new Miss(`${person.name}: settings → Workspaces does not open the Workspaces page\n${await where(wd)}`);
    await keys(wd, { text: ESCAPE });
  }
}

/** Settings → Workspaces → Select on the shared workspace's card. */
async function reselect(person) {
  await openWorkspaces(person);
  await pressOn(person, person.selectButton);
  await expectOn(person, `return location.pathname.startsWith(arguments[0]) && !!document.querySelector(arguments[1])`, "back in the workspace",
    [`/app/${person.workspaceId}/`, NOTE]);
}

/** Shows everyone's notes in the list (the filter shows one's own at first). */
async function showAllNotes(person) {
  await pressOn(person, button("My notes"));
  await pressOn(person, "//*[@role='option'][normalize-space()='Select All']");
  await keys(person.wd, { text: ESCAPE });
  await expectOn(person, `return document.body.innerText.includes("All notes")`, "the list showing all notes");
}

/** Ctrl+N and `text` typed at once; returns the new note's path. */
async function newNote(person, text) {
  const before = await person.wd.execute("return location.pathname");
  await keys(person.wd, { chord: [CTRL, "n"] });
  await keys(person.wd, { text });
  await expectOn(person, `return location.pathname !== arguments[1] && document.querySelector(arguments[2])?.textContent === arguments[0]`,
    `the new note holding ${JSON.stringify(text)}`, [text, before, NOTE]);
  return person.wd.execute("return location.pathname");
}

/** The titles in the notes list, read from top to bottom (only the rows on screen are drawn). */
async function listed(person) {
  const { wd } = person;
  const seen = new Set();
  await wd.execute(`document.querySelector("[data-testid='notes-list']").scrollTop = 0`);
  for (let step = 0; step < 500; step++) {
    await sleep(250);
    const { rows, end } = await wd.execute(`const list = document.querySelector("[data-testid='notes-list']");
      const rows = [...list.querySelectorAll("a")].map((a) => a.innerText.split("\\n")[0].trim());
      const end = list.scrollTop + list.clientHeight >= list.scrollHeight - 2;
      list.scrollTop += list.clientHeight * 0.8;
      return { rows, end };`);
    for (const row of rows) seen.add(row);
    if (end) break;
  }
  await wd.execute(`document.querySelector("[data-testid='notes-list']").scrollTop = 0`);
  return seen;
}

async function expectListed(person, titles) {
  let missing = [];
  for (let look = 0; look < 4; look++) {
    const seen = await listed(person);
    missing = titles.filter((title) => !seen.has(title));
    if (!missing.length) return;
    await sleep(2000);
  }
  throw new Miss(`${person.name}: not in the notes list: ${JSON.stringify(missing)}`);
}

/** Quick open finds `title`; with `open`, Enter opens it. */
async function quickOpen(person, title, open = false) {
  const { wd } = person;
  await keys(wd, { chord: [CTRL, "p"] });
  await expectOn(person, `return document.activeElement?.getAttribute("placeholder") === "Select note"`, "quick open");
  await keys(wd, { text: title });
  await expectOn(person, `return [...document.querySelectorAll("[role=dialog] [cmdk-item]")].some((item) => item.textContent.includes(arguments[0]))`,
    `quick open finding ${JSON.stringify(title)}`, [title]);
  if (!open) {
    await keys(wd, { text: ESCAPE });
    return;
  }
  await wd.execute(`[...document.querySelectorAll("[role=dialog] [cmdk-item]")].find((item) => item.textContent.includes(arguments[0])).click()`, [title]);
  await expectOn(person, `return !document.querySelector("[role=dialog]") && document.querySelector(arguments[0])?.textContent.includes(arguments[1])`,
    `the note ${JSON.stringify(title)} open`, [NOTE, title]);
}

/** Pastes a small text file into the open note, as the clipboard would hand it to the page. */
async function pasteFile(person, name, content) {
  await person.wd.execute(`const editor = document.querySelector(arguments[0]);
    editor.focus();
    const selection = window.getSelection();
    selection.selectAllChildren(editor);
    selection.collapseToEnd();
    const transfer = new DataTransfer();
    transfer.items.add(new File([arguments[2]], arguments[1], { type: "text/plain" }));
    editor.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));`, [NOTE, name, content]);
}

const hasFile = (person, name) =>
  expectOn(person, `return [...document.querySelectorAll(arguments[0] + " [data-fileid]")].some((atom) => atom.textContent.includes(arguments[1]))`,
    `the file ${name} in its note`, [NOTE, name]);

/** A todo item with two sub items, each typed straight after the press that opens its editor. */
async function todoWithSubItems(person, round) {
  const { wd } = person;
  const names = [`Task ${round}`, `Step ${round}a`, `Step ${round}b`];
  await pressOn(person, "//*[@role='tab'][normalize-space()='Todo Items']");
  await pressOn(person, button("New Todo Item"));
  await keys(wd, { text: names[0] });
  await keys(wd, { chord: [CTRL, ENTER] });
  const row = `//aside//*[@data-quest-row][.//input[@aria-label='Todo Item name' and @value='${names[0]}']]`;
  await expectOn(person, `return [...document.querySelectorAll("aside input[aria-label='Todo Item name']")].some((i) => i.value === arguments[0])`,
    `the item ${names[0]}`, [names[0]]);
  await pressOn(person, `${row}//*[@aria-label='Expand']`);
  for (const name of names.slice(1)) {
    await pressOn(person, `${row}${button("New Sub Item")}`);
    await keys(wd, { text: name });
    await keys(wd, { chord: [CTRL, ENTER] });
    await expectOn(person, `return [...document.querySelectorAll("aside input[aria-label='Todo Item name']")].some((i) => i.value === arguments[0])`,
      `the sub item ${name}`, [name]);
  }
  await pressOn(person, `${row}//*[@aria-label='Collapse']`);
  await pressOn(person, "//*[@role='tab'][normalize-space()='Notes']");
}

/** Two tags on the open note whose names share their key ("2024" and "2025", "C++ 3" and "C# 3"). */
async function collidingTags(person, round) {
  const { wd } = person;
  const pair = round % 2 ? [`${2000 + 2 * round}`, `${2001 + 2 * round}`] : [`C++ ${round}`, `C# ${round}`];
  for (const name of pair) {
    // the relation buttons show while the pointer is over the "+" beside them
    await hoverOn(person, button("Add relation"));
    await pressOn(person, button("Add tag"));
    const search = await element(wd, "css selector", "input[placeholder='Search or create tags...']");
    await type(wd, search, name);
    const offered = await wd.waitFor(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === arguments[0])`, 15000,
      [`Create tag "${name}"`]).catch(() => false);
    if (!offered) {
      const picker = await wd.execute(`const input = document.querySelector("input[placeholder='Search or create tags...']");
        return { search: input?.value, shown: input?.closest("[cmdk-root]")?.innerText }`);
      throw new Miss(`${person.name}: the tag picker offers no "Create tag" for ${JSON.stringify(name)}: ${JSON.stringify(picker)}`);
    }
    await pressOn(person, button(`Create tag "${name}"`));
    await keys(wd, { text: ESCAPE });
    // the next step starts once the picker is gone, as a person sees it go
    await expectOn(person, `return !document.querySelector("input[placeholder='Search or create tags...']")`, "the tag picker closed");
  }
  await expectOn(person, `const shown = document.querySelector("[data-testid='note-pane']").innerText;
    return arguments[0].every((name) => shown.includes(name))`, `both tags ${JSON.stringify(pair)} on the note`, [pair]);
}

/** A chat message typed into the prompt (pressed into with the pointer) and sent with Enter arrives whole. */
async function chat(person, text) {
  const { wd } = person;
  // where the chat and the note share the width, the chat slides in on "Show Chat"
  const inView = `const r = document.querySelector("[data-testid='chat-pane'] textarea")?.getBoundingClientRect();
    return !!r && r.width > 100 && r.left >= 0 && r.right <= window.innerWidth;`;
  if (!(await wd.execute(inView))) {
    await pressOn(person, button("Show Chat"));
    await expectOn(person, inView, "the chat in view");
  }
  await pressOn(person, "//*[@data-testid='chat-pane']//textarea");
  await expectOn(person, `const t = document.querySelector("[data-testid='chat-pane'] textarea");
    return document.activeElement === t && !t.disabled`, "the chat prompt with the focus", [], 60000);
  await keys(wd, { text });
  await keys(wd, { text: ENTER });
  const sent = `return [...document.querySelectorAll("[data-testid='chat-pane'] [data-role='user']")].some((m) => m.innerText.includes(arguments[0]))`;
  if (!(await wd.waitFor(sent, 30000, [text]).catch(() => false))) {
    const left = await wd.execute(`return document.querySelector("[data-testid='chat-pane'] textarea")?.value`);
    throw new Miss(`${person.name}: the message ${JSON.stringify(text)} was not sent whole; the prompt holds ${JSON.stringify(left)}, ` +
      `the open note ${JSON.stringify(await wd.execute(`return document.querySelector(arguments[0])?.textContent`, [NOTE]))}`);
  }
  // back to the note, by its shortcut
  await keys(wd, { chord: [CTRL, SHIFT, "u"] });
  await expectOn(person, `return document.activeElement?.closest("[data-testid='note-pane']") !== null`, "the note with the focus again");
}

const displays = [];
const homes = [];
const people = [];
let cloud;
let failure = "";
const start = Date.now();
let rounds = 0;
let steps = 0;
try {
  for (let i = 0; i < 2; i++) {
    displays.push(await startDisplay());
    homes.push(tempHome());
  }
  process.env.QW_AUTH_TEST_OUTBOX = "1";
  cloud = await startBuiltCloud(path.join(homes[0].root, "cloud"), found.values);
  for (const [i, name] of ["alma", "bert"].entries()) {
    const driver = await launchShell(APP, { ...process.env, ...homes[i].env, DISPLAY: displays[i].display, QW_AUTOMATION: "1",
      QW_TRUSTED_CERT: cloud.certFile, QW_TRUSTED_CERT_HOST: "localhost" });
    const person = { name, email: `${name}@example.com`, driver, wd: driver.wd, display: displays[i].display };
    people.push(person);
    const why = await signUp({ driver, values: found.values, cloud, x: displays[i] }, person.email);
    if (why) throw new Error(why);
  }
  const [alma, bert] = people;
  alma.workspaceId = (await alma.wd.execute("return location.pathname")).split("/")[2];
  alma.selectButton = button("Select");

  // Alma invites Bert; Bert accepts on his Workspaces page and selects the shared workspace
  await openWorkspaces(alma);
  await pressOn(alma, button("Expand"));
  await pressOn(alma, button("Invite User"));
  await type(alma.wd, await element(alma.wd, "xpath", "//input[@id=//label[normalize-space()='Email address']/@for]"), bert.email);
  await pressOn(alma, button("Send Invite"));
  await expectOn(alma, `return document.body.innerText.includes("User invited successfully")`, "the invitation sent");
  await pressOn(alma, button("Cancel"));
  await pressOn(alma, alma.selectButton);
  await openWorkspaces(bert);
  // a page that has not seen the invitation yet is asked to look again, as a person would
  for (let look = 0; !(await bert.wd.execute(`return document.body.innerText.includes("Accept Invitation")`)); look++) {
    if (look === 6) throw new Miss(`bert: no invitation on the Workspaces page\n${await where(bert.wd)}`);
    await sleep(10000);
    if (!(await bert.wd.execute(`return document.body.innerText.includes("Accept Invitation")`))) await pressOn(bert, button("Resync workspaces"));
  }
  await pressOn(bert, button("Accept Invitation"));
  bert.workspaceId = alma.workspaceId;
  bert.selectButton = `//*[normalize-space()='Shared with me']/following::button[normalize-space()='Select'][1]`;
  await pressOn(bert, bert.selectButton, 60000);
  for (const person of people) {
    await expectOn(person, `return location.pathname.startsWith(arguments[0]) && !!document.querySelector(arguments[1])`, "in the shared workspace",
      [`/app/${alma.workspaceId}/`, NOTE], 60000);
    await showAllNotes(person);
  }
  console.log(`soak: ${Math.round((Date.now() - start) / 1000)} s to two people in one workspace`);

  const notes = [];
  const step = async (what, run) => {
    await run();
    steps++;
    if (process.env.SOAK_VERBOSE) console.log(`soak: round ${rounds}: ${what}`);
  };
  while (Date.now() - start < SECONDS * 1000) {
    rounds++;
    const typed = [];
    for (const person of people) {
      await step(`${person.name} Workspaces → Select`, () => reselect(person));
      const text = `${person.name} round ${rounds} note`;
      await step(`${person.name} new note`, async () => {
        await newNote(person, text);
        typed.push(text);
      });
    }
    notes.push(...typed);
    for (const person of people) await step(`${person.name} list`, () => expectListed(person, notes));
    const older = notes.slice(0, -typed.length).sort(() => Math.random() - 0.5).slice(0, OLDER_LOOKED_UP);
    for (const person of people) {
      for (const title of [...typed, ...older]) await step(`${person.name} quick open ${title}`, () => quickOpen(person, title));
    }
    // a file pasted into Alma's note of the round, seen in it by both
    const file = `round-${rounds}.txt`;
    await step("alma pastes a file", async () => {
      await quickOpen(alma, typed[0], true);
      await pasteFile(alma, file, `notes of round ${rounds}\n`);
      await hasFile(alma, file);
    });
    await step("bert sees the file", async () => {
      await quickOpen(bert, typed[0], true);
      await hasFile(bert, file);
      await expectOn(bert, `return document.querySelector(arguments[0]).textContent.startsWith(arguments[1])`, `the note ${typed[0]} whole`, [NOTE, typed[0]]);
    });
    const worker = people[rounds % 2];
    await step(`${worker.name} todo item with sub items`, () => todoWithSubItems(worker, rounds));
    await step(`${worker.name} chat`, () => chat(worker, `hello from ${worker.name} in round ${rounds}`));
    await step(`${worker.name} tags`, async () => {
      await quickOpen(worker, typed[rounds % 2], true);
      await collidingTags(worker, rounds);
    });
    console.log(`soak: ${Math.round((Date.now() - start) / 1000)} s, round ${rounds}, ${notes.length} notes, ${steps} steps, nothing missing`);
  }
} catch (e) {
  failure = e instanceof Miss ? e.message : e.stack;
  for (const person of people) failure += `\n${person.name}'s program said, at the end:\n${person.driver.log().slice(-1500)}`;
} finally {
  for (const person of people) await quitShell(person.driver);
  await cloud?.stop();
  for (const x of displays) x.stop();
  for (const home of homes) home.remove();
}
const summary = `${Math.round((Date.now() - start) / 1000)} s, ${rounds} rounds, ${steps} steps`;
if (failure) {
  console.error(`soak: FAILED after ${summary}: ${failure}`);
  process.exit(1);
}
console.log(`soak: passed, ${summary}`);
