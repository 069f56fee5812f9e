// "Download note" in the real program: a person signs up against a local cloud, opens the welcome note of
// the personal workspace and downloads it twice; the markdown file lands in the Downloads folder of the
// test's home, and the second download replaces the first file with the note as it is now. Then code pasted
// into the note becomes a code block of its language, detected by the model inside the program's web view.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import https from "node:https";
import path from "node:path";
import { after, before, test } from "node:test";

import { APP, invoke, launchShell, quitShell, sleep, startDisplay, tempHome } from "./harness.mjs";
import { builtValues, portsFor, startBuiltCloud } from "./local-cloud.mjs";

const EMAIL = "note.download@example.com";
let x;
let home;
let cloud;
let driver;
let values;
let skipReason = "";

before(async () => {
  const found = builtValues();
  if (found.missing) {
    skipReason = `no local cloud build values (${found.missing} is missing): run \`make web\``;
    return;
  }
  values = found.values;
  x = await startDisplay();
  home = tempHome();
  // the cloud command inherits the environment: its authentication service keeps sent codes for the test
  process.env.QW_AUTH_TEST_OUTBOX = "1";
  cloud = await startBuiltCloud(path.join(home.root, "cloud"), values);
  driver = await launchShell(APP, { ...process.env, ...home.env, DISPLAY: x.display, QW_AUTOMATION: "1",
    QW_TRUSTED_CERT: cloud.certFile, QW_TRUSTED_CERT_HOST: "localhost" });
});

after(async () => {
  if (driver) await quitShell(driver);
  await cloud?.stop();
  await sleep(300);
  x?.stop();
  home?.remove();
});

function getJson(url, ca) {
  return new Promise((resolve, reject) => {
    https
      .get(url, { ca }, (res) => {
        let body = "";
        res.on("data", (d) => (body += d));
        res.on("end", () => (res.statusCode === 200 ? resolve(JSON.parse(body)) : reject(new Error(`${url}: ${res.statusCode} ${body}`))));
      })
      .on("error", reject);
  });
}

async function codeFor(email) {
  const url = `https://localhost:${portsFor(values).QW_AUTH_PORT}/__test/outbox?email=${encodeURIComponent(email)}`;
  const ca = readFileSync(cloud.certFile, "utf8");
  const end = Date.now() + 20000;
  while (Date.now() < end) {
    const { messages } = await getJson(url, ca);
    if (messages.length > 0) return messages.at(-1).code;
    await sleep(200);
  }
  throw new Error("no code reached the outbox for " + email);
}

const where = async (wd) => wd.execute("return location.href + '\\n' + document.body.innerText").catch(() => "");

async function find(wd, using, value, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      return Object.values(await wd.s("POST", "/element", { using, value }))[0];
    } catch (e) {
      if (Date.now() > end) throw new Error(`no element ${value}: ${e.message}\n${await where(wd)}\n${cloud.output().slice(-2000)}`);
      await sleep(200);
    }
  }
}
const byText = (wd, tag, text) => find(wd, "xpath", `//${tag}[normalize-space()='${text}']`);
const click = (wd, el) => wd.s("POST", `/element/${el}/click`, {});
const type = (wd, el, text) => wd.s("POST", `/element/${el}/value`, { text });

/** The markdown files in the Downloads folder, by name. */
function downloads(dir) {
  if (!existsSync(dir)) return {};
  return Object.fromEntries(readdirSync(dir).filter((f) => f.endsWith(".md")).map((f) => [f, readFileSync(path.join(dir, f), "utf8")]));
}

async function downloadNote(wd) {
  await click(wd, await find(wd, "css selector", "button[aria-label='Note menu']"));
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
  if (skipReason) {
    console.log("skipped: " + skipReason);
    t.skip(skipReason);
    return;
  }
  const wd = driver.wd;
  const init = await invoke(wd, "plugin:clerk|initialize");
  if (!init.ok || init.value.publishableKey !== values.QW_CLERK_PUBLISHABLE_KEY) {
    const why = "the program was not built for the local cloud's build values: run `make web` and build it again";
    console.log("skipped: " + why);
    t.skip(why);
    return;
  }

  await find(wd, "xpath", "//*[normalize-space()='Sign up using email code']", 40000);
  await type(wd, await find(wd, "css selector", "input[type=email]"), EMAIL);
  await click(wd, await byText(wd, "button", "Send email code"));
  await find(wd, "xpath", "//*[normalize-space()='Please check your email']");
  await type(wd, await find(wd, "css selector", "input[data-input-otp]"), await codeFor(EMAIL));
  await click(wd, await find(wd, "css selector", "button[role=checkbox]"));
  await click(wd, await byText(wd, "button", "Submit"));
  await click(wd, await byText(wd, "button", "Create Personal Workspace"));
  await wd.waitFor("return /^\\/app\\/co_\\w+\\/co_\\w+/.test(location.pathname)", 60000).catch(async (e) => {
    throw new Error(`${e.message}\n${await where(wd)}`);
  });

  const dir = path.join(home.env.HOME, "Downloads");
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

  const png = await wd.s("GET", "/screenshot");
  const out = path.resolve(process.env.QW_SCREENSHOT_DIR || ".", "shell-note-download.png");
  writeFileSync(out, Buffer.from(png, "base64"));
  console.log("screenshot: " + out);
});

const PYTHON = 'def greet(name):\n    """Say hello."""\n    message = f"Hello, {name}!"\n    print(message)\n    return message\n';

test("pasted Python code becomes a py code block in the real program", async (t) => {
  if (skipReason || !driver) {
    t.skip(skipReason || "the program did not start");
    return;
  }
  const wd = driver.wd;
  await wd.waitFor("return !!document.querySelector(\"[data-testid='note-scroll'] .tiptap\")", 60000);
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
