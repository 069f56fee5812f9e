// The system's file picker in the real window on a machine without a session bus: it opens on a
// press of a file field and closes on Escape, and the terminal gets no warnings of the desktop's
// settings service (which lives on the bus).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { after, before, test } from "node:test";

import { focusWindow, sleep, startDisplay, stopProgram, tempHome, windowGeometry, xdotool as xdo } from "./harness.mjs";

const PROBE = process.env.QW_PROBE_BINARY;
let x;

const xdotool = (...args) => xdo(x.display, args);

before(async () => {
  x = await startDisplay();
});

after(() => x?.stop());

// The visible windows of one program named like `name` (the display outlives each case's program,
// whose windows may still be going when the next one starts).
const windowsOf = (pid, name) => {
  try {
    return xdotool("search", "--all", "--onlyvisible", "--pid", pid, "--name", name).split("\n").filter(Boolean);
  } catch {
    return [];  // xdotool exits 1 when nothing matches
  }
};

const cases = [
  ["a bus address that is switched off", { DBUS_SESSION_BUS_ADDRESS: "disabled:" }],
  ["no bus address and no bus in the runtime folder", { DBUS_SESSION_BUS_ADDRESS: undefined }],
  ["a bus address whose socket is gone", { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus,guid=0" }],
];

for (const [what, busEnv] of cases) {
  test(`the file picker opens and closes without dconf warnings: ${what}`, async () => {
    const home = tempHome();
    const env = { ...process.env, ...home.env, DISPLAY: x.display, ...busEnv };
    for (const [k, v] of Object.entries(env)) if (v === undefined) delete env[k];
    const app = spawn(PROBE, [], { env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    app.stderr.on("data", (d) => (stderr += d));
    const until = async (label, check, timeoutMs = 20000) => {
      const end = Date.now() + timeoutMs;
      for (;;) {
        const value = check();
        if (value) return value;
        if (app.exitCode !== null) throw new Error("the program ended: " + stderr);
        if (Date.now() > end) throw new Error(`timed out waiting for ${label}\n${stderr}`);
        await sleep(200);
      }
    };
    try {
      const [main] = await until("the window", () => {
        const ids = windowsOf(app.pid, "^Notes - quendelworth$");
        return ids.length ? ids : null;
      }, 60000);
      const pickers = () => windowsOf(app.pid, "^Select File");
      const win = windowGeometry(x.display, main);
      // The page may not have drawn its field when the window shows: press it, and press again only
      // when no picker came of the press before; a press while the picker is on its way would land
      // in the picker.
      let pressedAt = 0;
      await focusWindow(x.display, main);
      const opened = await until("the file picker", () => {
        if (pickers().length) return pickers();
        if (Date.now() - pressedAt < 10000) return null;
        xdotool("mousemove", win.x + 250, win.y + 240, "click", 1);
        pressedAt = Date.now();
        return null;
      }, 90000);
      // Escape once the picker has the keyboard
      await focusWindow(x.display, opened[0]);
      xdotool("key", "Escape");
      await until("the file picker to close", () => pickers().length === 0, 30000);
      assert.equal(app.exitCode, null);
      assert.doesNotMatch(stderr, /dconf|dbus-launch/i, stderr);
    } finally {
      await stopProgram(app);
      home.remove();
    }
  });
}
