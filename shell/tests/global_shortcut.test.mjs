// The real program under Xvfb: the page registers cmd+esc with the shell's global-shortcut
// service, and Super+Escape synthesised through XTest hides the focused window and shows it again.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { APP, focusWindow, sleep, startDisplay, stopProgram, tempHome, windowsNamed, xdotool as xdo } from "./harness.mjs";

const TITLE = "Notes - quendelworth";
let x;
let home;
let app;
let stderr = "";
let trace;

/** The plug-in commands the page has sent so far (the test build traces them). */
const commands = () => (existsSync(trace) ? readFileSync(trace, "utf8") : "");

const xdotool = (...args) => xdo(x.display, args);

before(async () => {
  x = await startDisplay();
  home = tempHome();
  trace = path.join(home.root, "commands.txt");
  app = spawn(APP, [], {
    env: { ...process.env, ...home.env, DISPLAY: x.display, QW_TEST_TRACE_COMMANDS: trace },
    stdio: ["ignore", "ignore", "pipe"],
  });
  app.stderr.on("data", (d) => (stderr += d));
});

after(async () => {
  await stopProgram(app);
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
  // The page registers the shortcut once it has started, which takes a while on a loaded machine:
  // wait for the registration, then press until the window hides. No window manager runs on the
  // display, so the test gives the window the keyboard focus itself.
  await until(
    "the page to register the shortcut",
    () => commands().includes("plugin:global-shortcut|register"),
    90000,
  ).catch((error) => {
    throw new Error(`${error.message}\ncommands the page sent:\n${commands()}`);
  });
  const end = Date.now() + 20000;
  for (;;) {
    if (visible().length === 0) break;  // a late press hid it meanwhile
    await focusWindow(x.display, id);
    xdotool("key", "super+Escape");
    try {
      await until("the window to hide", () => visible().length === 0, 2000);
      break;
    } catch (error) {
      if (Date.now() > end) throw new Error(`${error.message}\ncommands the page sent:\n${commands()}`);
    }
  }

  xdotool("key", "super+Escape");
  const shown = await until("the window to show again", () => {
    const ids = visible();
    return ids.length ? ids : null;
  });
  assert.deepEqual(shown, [id]);
});
