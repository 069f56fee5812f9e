// The real program under Xvfb against a local cloud of its own, in a test home, and a person who signs up
// in it and lands on the welcome note of a new personal workspace.
import { readFileSync } from "node:fs";
import https from "node:https";
import path from "node:path";

import { after, before } from "node:test";

import { APP, invoke, launchShell, quitShell, sleep, startDisplay, tempHome } from "./harness.mjs";
import { builtValues, portsFor, startBuiltCloud } from "./local-cloud.mjs";

/**
 * Starts the display, the cloud (keeping sent codes for the test) and the program. Resolves to
 * `{ skipReason }` when there are no build values, else to the running session.
 */
export async function startSession() {
  const found = builtValues();
  if (found.missing) return { skipReason: `no local cloud build values (${found.missing} is missing): run \`make web\`` };
  const values = found.values;
  const x = await startDisplay();
  const home = tempHome();
  // the cloud command inherits the environment: its authentication service keeps sent codes for the test
  process.env.QW_AUTH_TEST_OUTBOX = "1";
  let cloud;
  let driver;
  try {
    cloud = await startBuiltCloud(path.join(home.root, "cloud"), values);
    driver = await launchShell(APP, { ...process.env, ...home.env, DISPLAY: x.display, QW_AUTOMATION: "1",
      QW_TRUSTED_CERT: cloud.certFile, QW_TRUSTED_CERT_HOST: "localhost" });
  } catch (error) {
    // what did start ends here, so a failed start fails the file at once instead of keeping it alive
    await cloud?.stop().catch(() => {});
    x.stop();
    home.remove();
    throw error;
  }
  return {
    skipReason: "",
    values,
    x,
    home,
    cloud,
    driver,
    async stop() {
      await quitShell(driver);
      await cloud.stop();
      await sleep(300);
      x.stop();
      home.remove();
    },
  };
}

/** Starts a session before the file's tests and stops it after them; the object returned is the session. */
export function sessionForFile() {
  const session = { skipReason: "" };
  before(async () => {
    Object.assign(session, await startSession());
  });
  after(async () => {
    await session.stop?.();
  });
  return session;
}

/** The JSON body of a 200 answer to a GET of `url`, trusting `ca`. */
export function getJson(url, ca) {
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

/** The newest sign-in code the session's authentication service sent to `email`. */
async function codeFor(session, email) {
  const url = `https://localhost:${portsFor(session.values).QW_AUTH_PORT}/__test/outbox?email=${encodeURIComponent(email)}`;
  const ca = readFileSync(session.cloud.certFile, "utf8");
  const end = Date.now() + 20000;
  while (Date.now() < end) {
    const { messages } = await getJson(url, ca);
    if (messages.length > 0) return messages.at(-1).code;
    await sleep(200);
  }
  throw new Error("no code reached the outbox for " + email);
}

/** Where the page is and what it shows, for failure messages. */
export const where = async (wd) => wd.execute("return location.href + '\\n' + document.body.innerText").catch(() => "");

/** The first element matching, waiting for it to appear. */
export async function element(wd, using, value, timeoutMs = 30000) {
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

export const byText = (wd, tag, text) => element(wd, "xpath", `//${tag}[normalize-space()='${text}']`);
export const click = (wd, el) => wd.s("POST", `/element/${el}/click`, {});
export const type = (wd, el, text) => wd.s("POST", `/element/${el}/value`, { text });

/**
 * Signs `email` up in the program and creates the personal workspace; resolves once the welcome note is
 * open. Resolves to a reason to skip when the program was built for other build values.
 */
export async function signUp(session, email) {
  const wd = session.driver.wd;
  const init = await invoke(wd, "plugin:clerk|initialize");
  if (!init.ok || init.value.publishableKey !== session.values.QW_CLERK_PUBLISHABLE_KEY) {
    return "the program was not built for the local cloud's build values: run `make web` and build it again";
  }
  await element(wd, "xpath", "//*[normalize-space()='Sign up using email code']", 40000);
  await type(wd, await element(wd, "css selector", "input[type=email]"), email);
  await click(wd, await byText(wd, "button", "Send email code"));
  await element(wd, "xpath", "//*[normalize-space()='Please check your email']");
  await type(wd, await element(wd, "css selector", "input[data-input-otp]"), await codeFor(session, email));
  await click(wd, await element(wd, "css selector", "button[role=checkbox]"));
  await click(wd, await byText(wd, "button", "Submit"));
  await click(wd, await byText(wd, "button", "Create Personal Workspace"));
  await wd.waitFor("return /^\\/app\\/co_\\w+\\/co_\\w+/.test(location.pathname)", 60000).catch(async (e) => {
    throw new Error(`${e.message}\n${await where(wd)}`);
  });
  return "";
}

/**
 * Signs `email` up as `signUp` does; when the session or the sign-up gives a reason to skip, logs it, keeps
 * it for the file's later tests and skips `t`. Resolves to whether the test goes on.
 */
export async function signUpOrSkip(t, session, email) {
  const skip = session.skipReason || (await signUp(session, email));
  if (!skip) return true;
  console.log("skipped: " + skip);
  session.skipReason ||= skip;
  t.skip(skip);
  return false;
}
