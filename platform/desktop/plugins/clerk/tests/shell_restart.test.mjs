// The real shell, restarted over the same data folder: the page's header and announced client come
// back from "clerk-store", without the user's unsafe metadata.
import assert from "node:assert/strict";
import { readFileSync, statSync, existsSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { invoke, launchShell, quitShell, sleep, startDisplay, tempHome } from "../../../../../shell/tests/harness.mjs";

const PROBE = process.env.QW_PROBE_BINARY;
const SECRET = "sealerSecret_e2e_91x";

let x;
let home;
let driver;
let storeFile;

before(async () => {
  x = await startDisplay();
  home = tempHome();
  storeFile = path.join(home.env.XDG_DATA_HOME, "app.quendelworth.notes", "clerk-store");
});

after(async () => {
  driver?.stop();
  await sleep(300);
  x?.stop();
  home?.remove();
});

// One run of the shell: a WebDriver session over the probe page.
async function launch() {
  driver = await launchShell(PROBE, { ...process.env, ...home.env, DISPLAY: x.display, QW_AUTOMATION: "1" });
  return driver.wd;
}

// The page asks the process service to end the program, as the menu's "Shutdown" does.
async function quit() {
  await quitShell(driver);
  driver = undefined;
}

function emit(wd, event, payload) {
  return wd.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__DESKTOP__.event.emit(arguments[0], arguments[1]).then(() => done(true), (e) => done(String(e)));`,
    [event, payload],
  );
}

const client = {
  object: "client",
  id: "client_e2e",
  lastActiveSessionId: "sess_e2e",
  signUp: null,
  signIn: null,
  createdAt: 1,
  sessions: [{
    object: "session", id: "sess_e2e", status: "active", lastActiveAt: 2, expireAt: 3, lastActiveOrganizationId: null,
    user: { object: "user", id: "user_e2e", firstName: "Ada", publicMetadata: { jazzWorkspaceIds: [] },
            unsafeMetadata: { jazzAccountID: "co_e2e", jazzAccountSecret: SECRET } },
  }],
};

test("token and client state survive a restart of the shell", async () => {
  let wd = await launch();
  const first = await invoke(wd, "plugin:clerk|initialize");
  assert.equal(first.ok, true, first.error);
  assert.equal(typeof first.value.publishableKey, "string");
  assert.equal(first.value.client, null);

  assert.deepEqual(await invoke(wd, "plugin:clerk|set_client_authorization_header", { header: 7 }), {
    ok: false, error: "set_client_authorization_header: header must be a text or null, not a number",
  });
  assert.equal((await invoke(wd, "plugin:clerk|set_client_authorization_header", { header: "cli_e2e" })).ok, true);
  const payload = { client, session: client.sessions[0], user: client.sessions[0].user, organization: null };
  assert.equal(await emit(wd, "clerk://auth-state", { source: "main", payload }), true);

  const end = Date.now() + 10000;
  while (Date.now() < end && !(existsSync(storeFile) && readFileSync(storeFile, "utf8").includes("client_e2e"))) {
    await sleep(100);
  }
  const text = readFileSync(storeFile, "utf8");
  assert.ok(text.includes("client_e2e"), text);
  assert.ok(!text.includes(SECRET) && !text.includes("unsafeMetadata"), text);
  assert.equal(statSync(storeFile).mode & 0o777, 0o600);
  await quit(wd);

  wd = await launch();
  const again = await invoke(wd, "plugin:clerk|initialize");
  const { unsafeMetadata, ...user } = client.sessions[0].user;
  assert.deepEqual(again.value.client, { ...client, sessions: [{ ...client.sessions[0], user }] });
  assert.deepEqual(await invoke(wd, "plugin:clerk|get_client_authorization_header"), { ok: true, value: "cli_e2e" });
  await quit(wd);
});
