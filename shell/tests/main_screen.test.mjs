// The workspace screen in the real program: a person signs up against a local cloud and lands on the
// welcome note of the personal workspace; in a window wide enough, the chat and the note stand side by
// side beside the side menu's notes list. The screenshot goes into the test log.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import https from "node:https";
import path from "node:path";
import { after, before, test } from "node:test";

import { execFileSync } from "node:child_process";

import { APP, invoke, launchShell, quitShell, sleep, startDisplay, tempHome, windowsNamed } from "./harness.mjs";
import { builtValues, portsFor, startBuiltCloud } from "./local-cloud.mjs";

const EMAIL = "main.screen@example.com";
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

/** The newest sign-in code the local cloud's authentication service sent to `email`. */
async function codeFor(email) {
  const url = `https://localhost:${portsFor(values).QW_AUTH_PORT}/__test/outbox?email=${encodeURIComponent(email)}`;
  const ca = readFileSync(cloud.certFile, "utf8");
  const end = Date.now() + 20000;
  while (Date.now() < end) {
    const { messages } = await new Promise((resolve, reject) => {
      https.get(url, { ca }, (res) => {
        let body = "";
        res.on("data", (d) => (body += d));
        res.on("end", () => (res.statusCode === 200 ? resolve(JSON.parse(body)) : reject(new Error(`${url}: ${res.statusCode}`))));
      }).on("error", reject);
    });
    if (messages.length > 0) return messages.at(-1).code;
    await sleep(200);
  }
  throw new Error("no code reached the outbox for " + email);
}

const where = async (wd) => wd.execute("return location.href + '\\n' + document.body.innerText").catch(() => "");

async function element(wd, using, value, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      return Object.values(await wd.s("POST", "/element", { using, value }))[0];
    } catch (e) {
      if (Date.now() > end) throw new Error(`no element ${value}: ${e.message}\n${await where(wd)}`);
      await sleep(200);
    }
  }
}

test("the journal layout shows the side menu, the note and the chat side by side", async (t) => {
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
  const button = (text) => element(wd, "xpath", `//button[normalize-space()='${text}']`);
  const click = async (el) => wd.s("POST", `/element/${await el}/click`, {});
  const type = async (el, text) => wd.s("POST", `/element/${await el}/value`, { text });

  await element(wd, "xpath", "//*[normalize-space()='Sign up using email code']", 40000);
  await type(element(wd, "css selector", "input[type=email]"), EMAIL);
  await click(button("Send email code"));
  await element(wd, "xpath", "//*[normalize-space()='Please check your email']");
  await type(element(wd, "css selector", "input[data-input-otp]"), await codeFor(EMAIL));
  await click(element(wd, "css selector", "button[role=checkbox]"));
  await click(button("Submit"));
  await click(button("Create Personal Workspace"));
  await wd.waitFor("return /^\\/app\\/co_\\w+\\/co_\\w+/.test(location.pathname)", 60000).catch(async (e) => {
    throw new Error(`${e.message}\n${await where(wd)}`);
  });

  // the welcome note in the editor and in the notes list, the chat's prompt, the menu beside them
  await wd.waitFor(`return [...document.querySelectorAll("[data-testid='notes-list'] [role='link'], [data-testid='notes-list'] a")]
    .some((row) => row.textContent.includes("Welcome to Notes - quendelworth"))
    && document.querySelector("[data-testid='note-pane'] .tiptap")?.textContent.includes("Welcome to Notes - quendelworth")
    && !!document.querySelector("[data-testid='chat-pane'] textarea")`, 60000).catch(async (e) => {
    throw new Error(`${e.message}\n${await where(wd)}`);
  });
  // a window wide enough for both panes beside the menu (the screen is 1280 wide)
  const [id] = windowsNamed(x.display, "^Notes - quendelworth$");
  execFileSync("xdotool", ["windowsize", id, "1270", "900"], { env: { ...process.env, DISPLAY: x.display } });
  await wd.waitFor("return window.innerWidth >= 1260", 10000);
  await sleep(800); // the slide settles
  const boxes = await wd.execute(`const box = (id) => {
      const r = document.querySelector("[data-testid='" + id + "']").getBoundingClientRect();
      return { left: Math.round(r.left), right: Math.round(r.right), width: Math.round(r.width) };
    };
    return { width: window.innerWidth, chat: box("chat-pane"), note: box("note-pane"), menu: box("side-menu"), main: box("main-container") };`);
  assert.equal(boxes.menu.width, 360, JSON.stringify(boxes));
  // chat, then note, side by side inside the main container, left of the menu
  assert.ok(boxes.main.right <= boxes.menu.left + 1, JSON.stringify(boxes));
  assert.ok(boxes.chat.left >= boxes.main.left - 1 && boxes.chat.right <= boxes.note.left + 1, JSON.stringify(boxes));
  assert.ok(boxes.note.right <= boxes.main.right + 1 && boxes.chat.width === boxes.note.width, JSON.stringify(boxes));

  const png = await wd.s("GET", "/screenshot");
  const out = path.resolve(process.env.QW_SCREENSHOT_DIR || ".", "shell-main-screen.png");
  writeFileSync(out, Buffer.from(png, "base64"));
  console.log("screenshot: " + out);
});

test("a person asks the offline assistant in the real window and sees the answer", async (t) => {
  if (skipReason || !driver) {
    t.skip(skipReason || "the program did not start");
    return;
  }
  const wd = driver.wd;
  const prompt = await element(wd, "css selector", "[data-testid='chat-pane'] textarea");
  // WebDriver's Enter key sends the message as a person's Enter does
  await wd.s("POST", `/element/${prompt}/value`, { text: "create a todo item: buy milk\uE007" });
  await wd.waitFor(`const pane = document.querySelector("[data-testid='chat-pane']");
    const answers = [...pane.querySelectorAll("[data-role='assistant']")];
    return pane.textContent.includes("Created Todo item") && /buy milk/i.test(answers.at(-1)?.innerText ?? "")`, 60000).catch(async (e) => {
    throw new Error(`${e.message}\n${await where(wd)}`);
  });
  await sleep(600); // the answer is painted a moment after it is in the page
  const png = await wd.s("GET", "/screenshot");
  const out = path.resolve(process.env.QW_SCREENSHOT_DIR || ".", "shell-chat.png");
  writeFileSync(out, Buffer.from(png, "base64"));
  console.log("screenshot: " + out);
});
