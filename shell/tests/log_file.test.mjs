// The program's log file in a real run: under XDG_STATE_HOME, with the shell's own lines and the
// page's warnings and errors, and no secret.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { APP, invoke, launchShell, quitShell, startDisplay, tempHome, waitUntil } from "./harness.mjs";

let x;
let home;
let driver;
let logFile;

before(async () => {
  x = await startDisplay();
  home = tempHome();
  const state = path.join(home.root, "state");
  logFile = path.join(state, "app.quendelworth.notes", "logs", "quendelworth-notes.log");
  driver = await launchShell(APP, { ...process.env, ...home.env, XDG_STATE_HOME: state, DISPLAY: x.display, QW_AUTOMATION: "1" });
});

after(async () => {
  if (driver) await quitShell(driver);
  x?.stop();
  home?.remove();
});

const text = () => {
  try {
    return readFileSync(logFile, "utf8");
  } catch {
    return "";
  }
};

test("the page's warnings and errors land in the log file under XDG_STATE_HOME, secrets hidden", async () => {
  const wd = driver.wd;
  const cases = [
    [{ level: "warning", text: "sync slow\nfor token=abc123" }, true, " page warning sync slow\\nfor token=[hidden]"],
    [{ level: "error", text: "Authorization: Bearer sk_live_1" }, true, " page error Authorization: Bearer [hidden]"],
    [{ level: "info", text: "not kept" }, false, "not kept"],
    [{ level: "error" }, false, null],
  ];
  for (const [args, ok] of cases) assert.equal((await invoke(wd, "write_log", args)).ok, ok, JSON.stringify(args));
  await waitUntil(() => text().includes("Bearer [hidden]"), () => `the page's lines in ${logFile}:\n${text()}`, 30000);
  const lines = text().split("\n");
  for (const [, ok, expected] of cases) {
    if (expected === null) continue;
    assert.equal(lines.some((l) => l.endsWith(expected)), ok, `${expected} in:\n${text()}`);
  }
  assert.doesNotMatch(text(), /abc123|sk_live_1/);
  // every line: its time, where it comes from, its level
  for (const line of lines.filter(Boolean)) assert.match(line, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (shell|page) \w+ /);
});
