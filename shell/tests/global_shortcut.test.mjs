// The real program under Xvfb: the page registers cmd+esc with the shell's global-shortcut
// service, and Super+Escape synthesised through XTest hides the focused window and shows it again.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { after, before, test } from "node:test";

import { APP, sleep, startDisplay, tempHome, windowsNamed } from "./harness.mjs";

const TITLE = "Notes - quendelworth";
let x;
let home;
let app;
let stderr = "";

const xdotool = (...args) => execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: x.display } }).toString().trim();

before(async () => {
  x = await startDisplay();
  home = tempHome();
  app = spawn(APP, [], { env: { ...process.env, ...home.env, DISPLAY: x.display }, stdio: ["ignore", "ignore", "pipe"] });
  app.stderr.on("data", (d) => (stderr += d));
});

after(async () => {
  app?.kill();
  await sleep(300);
  x?.stop();
  home?.remove();
});

async function until(what, check, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const value = check();
    if (value) return value;
    if (app.exitCode !== null) throw new Error("the program ended: " + stderr);
    await sleep(200);
  }
  throw new Error(`timed out waiting for ${what}: ${stderr}`);
}

/** Ids of the mapped windows titled like the main window (xdotool lists only visible ones). */
const visible = () => windowsNamed(x.display, `^${TITLE}$`).filter((id) => {
  try {
    return xdotool("search", "--onlyvisible", "--name", `^${TITLE}$`).split("\n").includes(id);
  } catch {
    return false;  // xdotool exits 1 when nothing matches
  }
});

test("Super+Escape hides the focused window and shows it again", async () => {
  const [id] = await until("the main window", () => {
    const ids = visible();
    return ids.length ? ids : null;
  });
  // The page registers the shortcut once it has started, which takes a while on a slow machine:
  // press until the window hides. No window manager runs on the display, so the test gives the
  // window the keyboard focus itself.
  const end = Date.now() + 60000;
  for (;;) {
    if (visible().length === 0) break;  // a late press hid it meanwhile
    xdotool("windowfocus", "--sync", id);
    xdotool("key", "super+Escape");
    try {
      await until("the window to hide", () => visible().length === 0, 2000);
      break;
    } catch (error) {
      if (Date.now() > end) throw error;
    }
  }

  xdotool("key", "super+Escape");
  const shown = await until("the window to show again", () => {
    const ids = visible();
    return ids.length ? ids : null;
  });
  assert.deepEqual(shown, [id]);
});
