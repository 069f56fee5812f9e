// The real program signs a new person up by e-mail code against a local cloud, through WebKitWebDriver,
// and is still signed in after it is ended and started again over the same folders.
//
// The embedded app names fixed addresses and keys: the build values of the local cloud's data folder
// ($QW_CLOUD_DIR, else <repo>/.local-cloud) that `make web` wrote before the web build. The test starts
// the local cloud command over a fresh copy of that folder's keys and certificate (no accounts, no
// sync data), so the person's own data folder stays untouched.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { cpSync, existsSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseEnv } from "node:util";
import { after, before, test } from "node:test";

import { APP, invoke, launchShell, quitShell, sleep, startDisplay, tempHome, saveScreenshot } from "./harness.mjs";
import { portsFor } from "./local-cloud.mjs";
import { getJson } from "./signed-in.mjs";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const SOURCE_CLOUD = process.env.QW_CLOUD_DIR ? path.resolve(process.env.QW_CLOUD_DIR) : path.join(REPO, ".local-cloud");
const EMAIL = "shell.person@example.com";
const CREATE_PATH = "/app/mgmt/workspace-create";

let x;
let home;
let cloud;
let driver;
let values;
let skipReason = "";

// ---- the local cloud ----

function buildValues() {
  const appEnv = path.join(SOURCE_CLOUD, "app.env");
  const secrets = path.join(SOURCE_CLOUD, "secrets.json");
  const cert = path.join(SOURCE_CLOUD, "tls", "cert.pem");
  for (const f of [appEnv, secrets, cert]) {
    if (!existsSync(f)) return { missing: f };
  }
  return { values: parseEnv(readFileSync(appEnv, "utf8")) };
}

// The local cloud command over `dir`, with the test outbox on; resolves once every service is healthy.
function startCloud(dir, ports) {
  const child = spawn(process.execPath, ["--import", "tsx", "src/cli.ts"], {
    cwd: path.join(REPO, "platform/services"),
    env: { ...process.env, QW_UPDATES_PORT: "0", ...ports, QW_CLOUD_DIR: dir, QW_AUTH_TEST_OUTBOX: "1" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const exited = new Promise((resolve) => child.on("exit", resolve));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the local cloud did not start within 60 s:\n" + output)), 60000);
    const check = () => {
      if (output.includes("local cloud running")) {
        clearTimeout(timer);
        resolve({
          output: () => output,
          stop: async () => {
            if (child.exitCode === null) child.kill("SIGTERM");
            await exited;
          },
        });
      }
    };
    child.stdout.on("data", check);
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`the local cloud ended with ${code} before it was ready:\n${output}`));
    });
  });
}

async function codeFor(email, before) {
  const url = `https://localhost:${portsFor(values).QW_AUTH_PORT}/__test/outbox?email=${encodeURIComponent(email)}`;
  const end = Date.now() + 20000;
  while (Date.now() < end) {
    const { messages } = await getJson(url, cloud.cert);
    if (messages.length > before) return messages.at(-1).code;
    await sleep(200);
  }
  throw new Error("no code reached the outbox for " + email);
}

// Waits until the sync server has stored the record `id`: the web view reached it over wss.
async function syncServerHas(dir, id) {
  const Database = createRequire(path.join(REPO, "platform/services/package.json"))("better-sqlite3");
  const db = new Database(path.join(dir, "sync", "sync.db"), { readonly: true, fileMustExist: true });
  try {
    const end = Date.now() + 30000;
    while (Date.now() < end) {
      if (db.prepare("SELECT 1 FROM coValues WHERE id = ?").get(id)) return true;
      await sleep(250);
    }
    return false;
  } finally {
    db.close();
  }
}

// ---- the shell ----

// One run of the real program under WebKitWebDriver, over the test's folders.
async function launch() {
  driver = await launchShell(APP, { ...process.env, ...home.env, DISPLAY: x.display, QW_AUTOMATION: "1",
    QW_TRUSTED_CERT: cloud.certFile, QW_TRUSTED_CERT_HOST: "localhost" });
  return driver.wd;
}

// Ends the program the way the menu's "Shutdown" does.
async function quit() {
  await quitShell(driver);
  driver = undefined;
}

// Why the embedded app cannot talk to this cloud, or "" when it can.
async function mismatch(wd) {
  const init = await invoke(wd, "plugin:clerk|initialize");
  // A bridge that cannot start is a fault of the program, not of the test's setting.
  assert.equal(init.ok, true, "the authentication bridge failed to initialise: " + init.error);
  if (init.value.publishableKey !== values.QW_CLERK_PUBLISHABLE_KEY) {
    return `the program carries the publishable key ${init.value.publishableKey}, the local cloud's build values ` +
      `${values.QW_CLERK_PUBLISHABLE_KEY}; configure the build again after \`make web\``;
  }
  // the page's scripts and every chunk they load (the start-up's are loaded on demand)
  const carries = await wd.executeAsync(
    `const done = arguments[arguments.length - 1];
     fetch("/index.html").then((r) => r.text()).then(async (html) => {
       const seen = new Set();
       let next = [...html.matchAll(/<(?:script[^>]*src|link[^>]*modulepreload[^>]*href)="\\/?([^"]+\\.js)"/g)].map((m) => m[1]);
       while (next.length) {
         const fresh = next.filter((s) => !seen.has(s));
         fresh.forEach((s) => seen.add(s));
         const texts = await Promise.all(fresh.map((s) => fetch("/" + s).then((r) => r.text())));
         if (texts.some((t) => t.includes(arguments[0]))) return done(true);
         next = texts.flatMap((t) => [...t.matchAll(/"(assets\\/[^"]+\\.js)"/g)].map((m) => m[1]));
       }
       done(false);
     }, (e) => done(String(e)));`,
    [values.QW_JAZZ_HOST],
  );
  if (carries !== true) {
    return `the embedded web app was not built from ${path.join(SOURCE_CLOUD, "app.env")} (its sync address ` +
      "differs); run `make web` and build the program again";
  }
  return "";
}

const pathname = (wd) => wd.execute("return location.pathname");

async function find(wd, using, value, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      const el = await wd.s("POST", "/element", { using, value });
      return Object.values(el)[0];
    } catch (e) {
      if (Date.now() > end) throw new Error(`no element ${value} at ${await pathname(wd)}: ${e.message}`);
      await sleep(200);
    }
  }
}
const button = (wd, text) => find(wd, "xpath", `//button[normalize-space()='${text}']`);
const click = async (wd, el) => wd.s("POST", `/element/${el}/click`, {});
const type = async (wd, el, text) => wd.s("POST", `/element/${el}/value`, { text });

// The signed-in landing for a person without workspaces: the creation page of the personal workspace.
async function landedOnCreation(wd) {
  try {
    await wd.waitFor(
      `return location.pathname === ${JSON.stringify(CREATE_PATH)} &&
         [...document.querySelectorAll("h1,h2,h3")].some((h) => h.textContent.trim() === "Create personal workspace")`,
      40000,
    );
  } catch (e) {
    const body = await wd.execute("return location.href + '\\n' + document.body.innerText").catch(() => "");
    throw new Error(`${e.message}\n${body}\n${cloud.output()}`);
  }
  const search = new URLSearchParams(await wd.execute("return location.search"));
  return { clerkId: search.get("clerkId"), name: search.get("name") };
}

// The sync account the session frame derived for the signed-in user.
const syncAccount = (wd) =>
  wd.waitFor("const id = window.Clerk?.user?.unsafeMetadata?.jazzAccountID; return typeof id === 'string' && id", 40000);

before(async () => {
  const found = buildValues();
  if (found.missing) {
    skipReason = `no local cloud build values (${found.missing} is missing): run \`make web\`, which writes them ` +
      "before the web app is built";
    return;
  }
  values = found.values;
  x = await startDisplay();
  home = tempHome();
  const dir = path.join(home.root, "cloud");
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  cpSync(path.join(SOURCE_CLOUD, "secrets.json"), path.join(dir, "secrets.json"));
  cpSync(path.join(SOURCE_CLOUD, "tls"), path.join(dir, "tls"), { recursive: true });
  const certFile = path.join(dir, "tls", "cert.pem");
  cloud = { ...(await startCloud(dir, portsFor(values))), dir, certFile, cert: readFileSync(certFile, "utf8") };
});

after(async () => {
  try {
    await driver?.wd.s("DELETE", "");
  } catch {
    /* the program may already be gone */
  }
  driver?.stop();
  await cloud?.stop();
  await sleep(300);
  x?.stop();
  home?.remove();
});

test("a new address signs up in the real shell and stays signed in after a restart", async (t) => {
  if (skipReason) {
    console.log("skipped: " + skipReason);
    t.skip(skipReason);
    return;
  }
  let wd = await launch();
  const why = await mismatch(wd);
  if (why) {
    console.log("skipped: " + why);
    t.skip(why);
    await quit(wd);
    return;
  }

  // e-mail form
  await find(wd, "xpath", "//*[normalize-space()='Sign up using email code']", 40000);
  assert.equal(await pathname(wd), "/signin");
  await type(wd, await find(wd, "css selector", "input[type=email]"), EMAIL);
  await click(wd, await button(wd, "Send email code"));

  // code form of a sign-up: the terms box must be ticked
  await find(wd, "xpath", "//*[normalize-space()='Please check your email']");
  const code = await codeFor(EMAIL, 0);
  await type(wd, await find(wd, "css selector", "input[data-input-otp]"), code);
  const submit = await button(wd, "Submit");
  assert.equal(await wd.s("GET", `/element/${submit}/enabled`), false, "Submit waits for the terms box");
  await click(wd, await find(wd, "css selector", "button[role=checkbox]"));
  assert.equal(await wd.s("GET", `/element/${submit}/enabled`), true);
  await click(wd, submit);

  const first = await landedOnCreation(wd);
  assert.match(first.clerkId, /^user_/);
  assert.equal(first.name, "Shell Person - personal");
  const account = await syncAccount(wd);
  assert.match(account, /^co_/);
  assert.ok(await syncServerHas(cloud.dir, account), `the sync server never received the account ${account}\n${cloud.output()}`);
  await quit(wd);

  // the kept state names the user but never the sync account's secret
  const store = readFileSync(path.join(home.env.XDG_DATA_HOME, "app.quendelworth.notes", "clerk-store"), "utf8");
  assert.ok(store.includes(first.clerkId), store);
  assert.ok(!store.includes("unsafeMetadata") && !store.includes("jazzAccountSecret"), store);

  // the same folders: the bridge hands the kept client back, no sign-in page
  wd = await launch();
  const again = await landedOnCreation(wd);
  assert.deepEqual(again, first);
  assert.equal(await syncAccount(wd), account);

  await saveScreenshot(wd, "shell-signed-in.png");
  await quit(wd);
});
