// Start-up failures of the real program: exit code 101, one line on standard error, no window.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { runToExit, sleep, startDisplay, tempHome, windowsNamed } from "./harness.mjs";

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

test("the shipped program has no test settings: the context panic and automation do nothing there", async () => {
  const shipped = process.env.QW_SHIPPED_BINARY;
  assert.ok(shipped, "QW_SHIPPED_BINARY must name the program users run");
  const env = { ...process.env, ...home.env, DISPLAY: x.display, QW_TEST_PANIC_IN_CONTEXT: "1", QW_AUTOMATION: "1" };
  const child = spawn(shipped, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  try {
    const end = Date.now() + 20000;
    while (Date.now() < end && child.exitCode === null && !windowsNamed(x.display, "^Notes - quendelworth$").length) {
      await sleep(200);
    }
    assert.equal(child.exitCode, null, "the program started: " + stderr);
    assert.equal(windowsNamed(x.display, "^Notes - quendelworth$").length, 1);
    assert.doesNotMatch(stderr, /panicked/);
  } finally {
    child.kill();
    await new Promise((r) => child.exitCode !== null ? r() : child.on("exit", r));
  }
  // Strings of the test settings are not in the program at all.
  const bytes = readFileSync(shipped);
  for (const name of ["QW_TEST_PANIC_IN_CONTEXT", "QW_TEST_TRACE_COMMANDS", "QW_OPENER_LOG", "QW_AUTOMATION"]) {
    assert.equal(bytes.includes(name), false, name + " is compiled into the shipped program");
  }
});
