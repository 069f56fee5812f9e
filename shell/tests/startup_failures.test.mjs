// Start-up failures of the real program: exit code 101, one line on standard error, no window.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { runToExit, startDisplay, tempHome, windowsNamed } from "./harness.mjs";

let x;
let home;
before(async () => {
  x = await startDisplay();
  home = tempHome();
});
after(() => {
  x?.stop();
  home?.remove();
});

test("a panicking context builder ends with 101, one line, no window", async () => {
  const env = { ...process.env, ...home.env, DISPLAY: x.display, QW_TEST_PANIC_IN_CONTEXT: "1" };
  const r = await runToExit(env);
  assert.equal(r.code, 101);
  const lines = r.stderr.trim().split("\n");
  assert.equal(lines.length, 1, r.stderr);
  assert.match(lines[0], /the generated application context panicked during creation/);
  assert.deepEqual(windowsNamed(x.display, "Notes - quendelworth"), []);
});

test("no display: Failed to build app, 101", async () => {
  const env = { ...process.env, ...home.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const r = await runToExit(env);
  assert.equal(r.code, 101);
  assert.match(r.stderr, /^Failed to build app: .+/m);
});
