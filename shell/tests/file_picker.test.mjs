// The system's file picker in the real window on a machine without a session bus: it opens on a
// press of a file field and closes on Escape, and the terminal gets no warnings of the desktop's
// settings service (which lives on the bus).
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { after, before, test } from "node:test";

import { sleep, startDisplay, stopProgram, tempHome, windowGeometry, windowsNamed } from "./harness.mjs";

const PROBE = process.env.QW_PROBE_BINARY;
let x;

const xdotool = (...args) => execFileSync("xdotool", args.map(String), { env: { ...process.env, DISPLAY: x.display } }).toString().trim();

before(async () => {
  x = await startDisplay();
});

after(() => x?.stop());

const visible = () => {
  try {
    return xdotool("search", "--onlyvisible", "--name", ".").split("\n").filter(Boolean);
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
        const ids = windowsNamed(x.display, "^Notes - quendelworth$");
        return ids.length ? ids : null;
      });
      const others = () => visible().filter((id) => id !== main);
      const win = windowGeometry(x.display, main);
      // the page has drawn its field once the window shows it; press it until the picker comes
      const opened = await until("the file picker", () => {
        if (others().length) return others();
        xdotool("windowfocus", "--sync", main);
        xdotool("mousemove", win.x + 250, win.y + 240, "click", 1);
        return null;
      }, 30000);
      xdotool("windowfocus", "--sync", opened[0]);
      xdotool("key", "Escape");
      await until("the file picker to close", () => others().length === 0);
      assert.equal(app.exitCode, null);
      assert.doesNotMatch(stderr, /dconf|dbus-launch/i, stderr);
    } finally {
      await stopProgram(app);
      home.remove();
    }
  });
}
