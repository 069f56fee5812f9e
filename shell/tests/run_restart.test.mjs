// `make run`'s run script with the real program: Restart from the settings menu brings the window back
// in the same run, the process replaced in place, and the local cloud the script started keeps answering.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";

import { APP, pickFromSettings, sleep, startDisplay, tempHome, windowsNamed } from "./harness.mjs";
import { builtValues, portsFor, SOURCE_CLOUD, updatesPortFor } from "./local-cloud.mjs";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const built = builtValues();
let x;
let home;
let root;
let run;
let output = "";
let runEnv;

before(async () => {
  if (built.missing) return;
  x = await startDisplay();
  home = tempHome();
  root = mkdtempSync(path.join(os.tmpdir(), "qw-run-restart-"));
  // a build folder holding the program the tests drive, built for these build values
  const build = path.join(root, "build");
  mkdirSync(path.join(build, "shell"), { recursive: true });
  symlinkSync(APP, path.join(build, "shell", "quendelworth-notes"));
  writeFileSync(path.join(build, "app-build-values.env"), readFileSync(path.join(SOURCE_CLOUD, "app.env")));
  // a cloud folder of its own with the same keys, so the run writes the same build values
  const cloud = path.join(root, "cloud");
  for (const part of ["secrets.json", "tls", "update-signing"]) {
    if (existsSync(path.join(SOURCE_CLOUD, part))) cpSync(path.join(SOURCE_CLOUD, part), path.join(cloud, part), { recursive: true });
  }
  const ports = { ...portsFor(built.values), QW_UPDATES_PORT: updatesPortFor(built.values) };
  runEnv = { ...home.env, ...ports, DISPLAY: x.display, BUILD: build, QW_CLOUD_DIR: cloud,
    QW_TEST_TRACE_COMMANDS: path.join(root, "trace.txt") };
  run = spawn("bash", ["scripts/run.sh"], {
    cwd: REPO,
    detached: true,  // its own process group, ended as one after the test
    env: { ...process.env, ...runEnv },
    stdio: ["ignore", "pipe", "pipe"],
  });
  run.stdout.on("data", (d) => (output += d));
  run.stderr.on("data", (d) => (output += d));
});

after(async () => {
  if (run && run.exitCode === null) {
    const ended = new Promise((resolve) => run.once("exit", resolve));
    process.kill(-run.pid, "SIGTERM");
    await Promise.race([ended, sleep(10000)]);
  }
  x?.stop();
  home?.remove();
  if (root) rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

const trace = () => (existsSync(path.join(root, "trace.txt")) ? readFileSync(path.join(root, "trace.txt"), "utf8") : "");

async function until(what, check, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (run.exitCode !== null) throw new Error(`the run ended (${run.exitCode}) while waiting for ${what}:\n${output}`);
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}:\n${output}\ncommands: ${trace()}`);
    await sleep(200);
  }
}

/** The program the run script started (its only child that is not the cloud). */
function programPid() {
  const children = readFileSync(`/proc/${run.pid}/task/${run.pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean);
  return children.map(Number).find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("shell/quendelworth-notes");
    } catch {
      return false;
    }
  });
}

function cloudAnswers() {
  const ca = readFileSync(path.join(root, "cloud", "tls", "cert.pem"), "utf8");
  const url = `https://localhost:${portsFor(built.values).QW_AUTH_PORT}/v1/health`;
  return new Promise((resolve) => {
    https.get(url, { ca }, (res) => resolve(res.statusCode === 200)).on("error", () => resolve(false));
  });
}

const pagesStarted = () => trace().split("\n").filter((line) => line.includes("plugin:global-shortcut|register")).length;

test("Restart under the run script brings the window back, and the cloud keeps answering", { skip: built.missing && `no build values (${built.missing})` }, async () => {
  await until("the page to start", () => pagesStarted() === 1, 120000);
  const pid = programPid();
  assert.ok(pid, "the run script started no program:\n" + output);
  assert.ok(await cloudAnswers());

  await pickFromSettings(x.display, trace, "Restart");
  await until("the page to start again", () => pagesStarted() >= 2, 120000);
  // the same run, the program replaced in place, its window back, the cloud still there
  assert.equal(run.exitCode, null, output);
  assert.equal(programPid(), pid);
  await until("the window", () => windowsNamed(x.display, "^Notes - quendelworth$").length === 1, 20000);
  assert.ok(await cloudAnswers(), "the cloud stopped answering:\n" + output);
});

test("a second run on the same ports says the port is taken and leaves the first one running", { skip: built.missing && `no build values (${built.missing})` }, async () => {
  const second = spawn("bash", ["scripts/run.sh"], { cwd: REPO, env: { ...process.env, ...runEnv }, stdio: ["ignore", "pipe", "pipe"] });
  let said = "";
  second.stdout.on("data", (d) => (said += d));
  second.stderr.on("data", (d) => (said += d));
  const code = await new Promise((resolve) => second.on("exit", resolve));
  assert.equal(code, 1, said);
  assert.match(said, /port \d+ is taken/);
  assert.equal(run.exitCode, null);
  assert.ok(await cloudAnswers(), "the first run's cloud stopped answering:\n" + output);
});
