// Soak of the real program beside a full-core load: a person signed up in the real window types into
// notes, switches between them and chats with the offline assistant for SOAK_SECONDS (600), while
// stress-ng keeps every core busy (SOAK_LOAD workers, default one per core; 0 for none). Passes when
// no web process was lost (no reload, no lost WebDriver session) and the memory (PSS) of the program
// and its WebKit processes at the end is within 10 % of its value after the first minute.
// Not a test of .ci/run: `node bench/soak/run.mjs` after `make build` (stress-ng from Debian).
// Each sample also shows what the page holds (see PAGE_COUNTS), to tell a leak from a warm-up.
import { execFileSync, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { descendants, pssMiB } from "../lib/procs.mjs";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const BUILD = path.resolve(REPO, process.env.BUILD || "build");
process.env.QW_APP_BINARY ||= path.join(BUILD, "shell", "quendelworth-notes-test");
const { APP, launchShell, quitShell, startDisplay, tempHome, windowsNamed, xdotool } = await import("../../shell/tests/harness.mjs");
const { builtValues, startBuiltCloud } = await import("../../shell/tests/local-cloud.mjs");
const { byText, click, element, signUp, where } = await import("../../shell/tests/signed-in.mjs");

const SECONDS = Number(process.env.SOAK_SECONDS || 600);
const LOAD = Number(process.env.SOAK_LOAD ?? execFileSync("nproc").toString().trim());
const BASELINE_AT_S = Math.min(60, SECONDS / 3);
const NOTES = 4;
const LIMIT = 0.1;
// SOAK_ONLY=chat or =notes: once the notes are made, only chat, or only switch notes and type (to see
// which part the memory follows)
const ONLY = process.env.SOAK_ONLY ?? "";

const found = builtValues();
if (found.missing) {
  console.error(`soak: no local cloud build values (${found.missing} is missing): run \`make build\` first`);
  process.exit(2);
}

const x = await startDisplay();
const home = tempHome();
process.env.QW_AUTH_TEST_OUTBOX = "1";
const cloud = await startBuiltCloud(path.join(home.root, "cloud"), found.values);
let load;
let driver;
let failure = "";

// The program's process (a child of the driver) and what it has said on standard error.
const programPid = () =>
  descendants(driver.driver.pid).find((p) => {
    try {
      return execFileSync("ps", ["-o", "comm=", "-p", String(p)]).toString().startsWith("quendelworth");
    } catch {
      return false;
    }
  });
const reloads = () => (driver.log().match(/the page's web process ended/g) ?? []).length;

// Key presses into whatever holds the keyboard focus.
function pressKeys(wd, text) {
  const keys = [...text].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
  return wd.s("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: keys }] });
}

async function sendToChat(wd, text) {
  const before = await wd.execute(`return document.querySelectorAll("[data-testid='chat-pane'] [data-role='assistant']").length`);
  // where the chat and the note share the width, the chat slides in as a person's "Show Chat" brings it
  const inView = `const r = document.querySelector("[data-testid='chat-pane'] textarea")?.getBoundingClientRect();
    return !!r && r.width > 100 && r.left >= 0 && r.right <= window.innerWidth;`;
  if (!(await wd.execute(inView))) {
    await wd.execute(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Show Chat")?.click()`);
    await wd.waitFor(inView, 30000);
  }
  // the prompt takes a message once the previous answer is done; a click into it moves the screen's
  // focus to the chat (the note keeps the keyboard while it has it)
  const free = `const t = document.querySelector("[data-testid='chat-pane'] textarea"); return !!t && !t.disabled && !t.readOnly;`;
  await wd.waitFor(free, 60000);
  const prompt = await element(wd, "css selector", "[data-testid='chat-pane'] textarea");
  await click(wd, prompt);
  await wd.waitFor(`return !location.search.includes("focus=note")`, 30000);
  // the screen hands the keyboard to the prompt once the chat has the focus
  await wd.waitFor(`return document.activeElement === document.querySelector("[data-testid='chat-pane'] textarea")`, 30000).catch(() => {});
  await wd.s("POST", `/element/${prompt}/value`, { text: text + "\uE007" });
  await wd.waitFor(`return [...document.querySelectorAll("[data-testid='chat-pane'] [data-role='user']")].some((m) => m.innerText.includes(${JSON.stringify(text)}))`, 30000)
    .catch(async (e) => {
      throw new Error(`${e.message}; the prompt holds ${JSON.stringify(await wd.execute(`return document.querySelector("[data-testid='chat-pane'] textarea")?.value`))}, ` +
        `the focus is on ${await wd.execute("return document.activeElement?.outerHTML.slice(0, 120)")}`);
    });
  // the answer has come once a new assistant message holds text of its own (the reply is appended empty,
  // with only its copy button, while the send waits for the sync service) and the input is free again
  await wd.waitFor(`const pane = document.querySelector("[data-testid='chat-pane']");
    const answers = [...pane.querySelectorAll("[data-role='assistant']")];
    const reply = answers.at(-1)?.cloneNode(true);
    reply?.querySelectorAll("button").forEach((b) => b.remove());
    return answers.length > ${before} && reply.textContent.trim().length > 0`, 60000);
  await wd.waitFor(free, 60000);
  const failed = await wd.execute(`return document.querySelector("[data-testid='chat-pane'] [role='alert']")?.innerText ?? ""`);
  if (failed) throw new Error(`the answer to ${JSON.stringify(text)} failed: ${failed}`);
}

// Opens the notes list's row holding `title`; waits for the editor to show it.
async function openNote(wd, title) {
  const row = await element(wd, "xpath", `//*[@data-testid='notes-list']//*[(@role='link' or self::a) and contains(normalize-space(), '${title}')]`);
  await click(wd, row);
  await wd.waitFor(`return document.querySelector("[data-testid='note-pane'] .tiptap")?.textContent.includes(${JSON.stringify(title)})`, 30000);
}

// Types `text` at the end of the open note, key by key as a person does.
async function typeInNote(wd, text) {
  await wd.execute(`const editor = document.querySelector("[data-testid='note-pane'] .tiptap");
    editor.focus();
    const selection = window.getSelection();
    selection.selectAllChildren(editor.lastElementChild ?? editor);
    selection.collapseToEnd();`);
  await pressKeys(wd, text);
  await wd.waitFor(`return document.querySelector("[data-testid='note-pane'] .tiptap")?.textContent.includes(${JSON.stringify(text.trim())})`, 30000);
}

// What the page holds, to tell a leak from a warm-up: its elements, the chat pane's messages, the open
// note's text, and the sync node's values, their listeners and transactions (the node is found through
// React's tree).
const PAGE_COUNTS = `
  const counts = { elements: document.getElementsByTagName("*").length,
    messages: document.querySelectorAll("[data-testid='chat-pane'] [data-role]").length,
    noteText: document.querySelector("[data-testid='note-pane'] .tiptap")?.textContent.length ?? 0 };
  const rootKey = Object.keys(document.getElementById("root") ?? {}).find((k) => k.startsWith("__reactContainer$"));
  const seen = new Set();
  const findNode = (v, depth) => {
    if (!v || typeof v !== "object" || depth > 4 || seen.has(v)) return undefined;
    seen.add(v);
    if (v.coValues instanceof Map && v.syncManager) return v;
    for (const k of Object.keys(v)) {
      if (k.startsWith("_owner") || k === "return" || k === "child" || k === "sibling") continue;
      let found;
      try { found = findNode(v[k], depth + 1); } catch {}
      if (found) return found;
    }
    return undefined;
  };
  let node;
  for (let stack = rootKey ? [document.getElementById("root")[rootKey]] : []; stack.length && !node; ) {
    const f = stack.pop();
    if (!f) continue;
    node = findNode(f.memoizedProps?.value, 0) ?? findNode(f.memoizedProps?.node, 0);
    if (f.sibling) stack.push(f.sibling);
    if (f.child) stack.push(f.child);
  }
  if (node) {
    counts.coValues = node.coValues.size;
    let listeners = 0;
    let transactions = 0;
    for (const entry of node.coValues.values()) {
      const core = entry.core ?? entry;
      listeners += core.listeners?.size ?? 0;
      try {
        const impl = core.verified?.impl;
        for (const session of impl?.getSessionIds() ?? []) transactions += impl.getTransactionCount(session);
      } catch {}
    }
    counts.listeners = listeners;
    counts.transactions = transactions;
  }
  return counts;`;

// PSS of the web process split into its anonymous (heaps) and file-backed (code, fonts) parts, in MiB.
function webSplit(pid) {
  const web = descendants(pid).find((p) => {
    try {
      return readFileSync(`/proc/${p}/cmdline`, "utf8").includes("WebKitWebProcess");
    } catch {
      return false;
    }
  });
  if (!web) return {};
  const text = readFileSync(`/proc/${web}/smaps_rollup`, "utf8");
  const field = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m"))?.[1] ?? 0) / 1024;
  return { webAnon: Math.round(field("Pss_Anon")), webFile: Math.round(field("Pss_File")) };
}

const samples = [];
try {
  driver = await launchShell(APP, { ...process.env, ...home.env, DISPLAY: x.display, QW_AUTOMATION: "1",
    QW_TRUSTED_CERT: cloud.certFile, QW_TRUSTED_CERT_HOST: "localhost" });
  const why = await signUp({ driver, values: found.values, cloud, x }, "soak@example.com");
  if (why) throw new Error(why);
  const wd = driver.wd;
  const pid = programPid();
  // a window wide enough for the chat and the note side by side beside the menu
  const [id] = windowsNamed(x.display, "^Notes - quendelworth$");
  xdotool(x.display, ["windowsize", id, 1270, 900]);
  await wd.waitFor("return window.innerWidth >= 1260", 10000);
  if (LOAD > 0) load = spawn("stress-ng", ["--cpu", String(LOAD), "--timeout", String(SECONDS + 120)], { stdio: "ignore" });
  console.log(`soak: ${SECONDS} s beside ${LOAD} busy workers; program ${pid}`);

  const start = Date.now();
  const titles = [];
  let round = 0;
  let baseline;
  let nextSample = start;
  while (Date.now() - start < SECONDS * 1000) {
    round++;
    if (titles.length < NOTES) {
      const title = `Soak note ${titles.length + 1}`;
      await sendToChat(wd, `create a note: ${title}`);
      titles.push(title);
    } else if (ONLY !== "notes") {
      await sendToChat(wd, round % 2 ? "hello" : "what can you do?");
    }
    // a fresh chat now and then, so the pane holds a person's few messages, not the whole soak's
    if (round % 6 === 0 && ONLY !== "notes") await click(wd, await byText(wd, "button", "New Chat"));
    if (ONLY !== "chat" || titles.length < NOTES) {
      await openNote(wd, titles[round % titles.length]);
      await typeInNote(wd, ` typed ${round}`);
    }

    const now = Date.now();
    if (now >= nextSample) {
      const pss = pssMiB(pid);
      const at = (now - start) / 1000;
      const held = { ...webSplit(pid), ...(await wd.execute(PAGE_COUNTS).catch((e) => ({ countsFailed: e.message.slice(0, 80) }))) };
      samples.push({ at, ...pss, ...held });
      if (baseline === undefined && at >= BASELINE_AT_S) baseline = pss.all;
      console.log(`soak: ${at.toFixed(0)} s, round ${round}, PSS ${pss.all.toFixed(1)} MiB ` +
        JSON.stringify(Object.fromEntries(Object.entries(pss.byName).map(([k, v]) => [k, Math.round(v)]))) + `, reloads ${reloads()} ` +
        JSON.stringify(held));
      nextSample = now + 30000;
    }
  }
  const end = pssMiB(pid);
  const ratio = end.all / (baseline ?? samples[0].all);
  console.log(`soak: ${round} rounds; PSS after the first minute ${(baseline ?? samples[0].all).toFixed(1)} MiB, at the end ` +
    `${end.all.toFixed(1)} MiB (ratio ${ratio.toFixed(3)}); web processes lost: ${reloads()}`);
  if (reloads() > 0) failure = `the page's web process was lost ${reloads()} times`;
  else if (Math.abs(ratio - 1) > LIMIT) failure = `the memory moved by ${((ratio - 1) * 100).toFixed(1)} % (more than ${LIMIT * 100} %)`;
} catch (e) {
  failure = e.message + (driver ? "\n" + (await where(driver.wd)) + "\nprogram:\n" + driver.log().slice(-3000) : "");
} finally {
  load?.kill();
  if (driver) await quitShell(driver);
  await cloud.stop();
  x.stop();
  home.remove();
}
if (failure) {
  console.error("soak: FAILED: " + failure);
  process.exit(1);
}
console.log("soak: passed");
