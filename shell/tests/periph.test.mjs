// The real program in a real window: the header moves the window, the tray icon toggles it, the
// settings menu's Shutdown ends the program with 0 and its Restart brings it up again, and an update
// offered by the local cloud is installed and run after a restart. The tray runs against a status
// area of the tests' own on a private session bus.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, copyFileSync, cpSync, existsSync, mkdtempSync, readFileSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { fileURLToPath } from "node:url";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { APP, focusWindow, pickFromSettings, sleep, startDisplay, tempHome, waitUntil, windowGeometry, windowsNamed, xdotool } from "./harness.mjs";
import { builtValues, portsFor, SOURCE_CLOUD, startBuiltCloud, updatesPortFor } from "./local-cloud.mjs";

const TITLE = "^Notes - quendelworth$";
const HOST = process.env.QW_STATUS_NOTIFIER_HOST;
let x;
let bus;

// A session bus that starts no services of its own (so nothing waits for a desktop portal).
function startBus() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "qw-bus-"));
  const config = path.join(dir, "bus.conf");
  writeFileSync(
    config,
    `<busconfig><type>session</type><listen>unix:dir=${dir}</listen><auth>EXTERNAL</auth>
     <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
     </busconfig>`,
  );
  const child = spawn("dbus-daemon", ["--config-file", config, "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve({ address: out.trim(), stop: () => (child.kill(), rmSync(dir, { recursive: true, force: true })) });
    });
    child.on("exit", (code) => reject(new Error("dbus-daemon ended with " + code)));
  });
}

// A line-based child: `next(prefix)` waits for an output line that starts with it.
function lines(child) {
  const seen = [];
  let rest = "";
  child.stdout.on("data", (d) => {
    rest += d;
    const parts = rest.split("\n");
    rest = parts.pop();
    seen.push(...parts);
  });
  return async (prefix, timeoutMs = 20000) => {
    const end = Date.now() + timeoutMs;
    while (Date.now() < end) {
      const i = seen.findIndex((l) => l.startsWith(prefix));
      if (i >= 0) return seen.splice(0, i + 1).at(-1);
      await sleep(100);
    }
    throw new Error(`no line "${prefix}" within ${timeoutMs} ms; saw: ${seen.join(" | ")}`);
  };
}

// One run of the program; resolves once its page has rendered (the root view registers the
// window shortcut). A loaded machine can take a minute to start WebKit's processes and the page.
async function startApp(extraEnv = {}, binary = APP) {
  const home = tempHome();
  const trace = path.join(home.root, "trace.txt");
  writeFileSync(trace, "");
  const env = { ...process.env, ...home.env, DISPLAY: x.display, QW_TEST_TRACE_COMMANDS: trace, ...extraEnv };
  const child = spawn(binary, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  await waitUntil(() => {
    if (child.exitCode !== null) throw new Error(`the program ended (${child.exitCode}) before its page started: ${stderr}`);
    return readFileSync(trace, "utf8").includes("plugin:global-shortcut|register");
  }, () => `the page did not start (windows: ${JSON.stringify(windowsNamed(x.display, TITLE))}, commands: ` +
    `${JSON.stringify(readFileSync(trace, "utf8"))}): ${stderr}`);
  return { child, home, exited, stderr: () => stderr, trace: () => readFileSync(trace, "utf8") };
}

async function stopApp(app) {
  if (app.child.exitCode === null) app.child.kill();
  await app.exited;
  await sleep(1000);  // the web process may still be writing its caches
  try {
    app.home.remove();
  } catch (e) {
    console.log("left behind: " + e.message);
  }
}

const xdo = (...args) => xdotool(x.display, args);

async function visibleWindows(timeoutMs, want) {
  const end = Date.now() + timeoutMs;
  let ids = [];
  while (Date.now() < end) {
    try {
      ids = xdo("search", "--onlyvisible", "--name", TITLE).split("\n").filter(Boolean);
    } catch {
      ids = [];
    }
    if (want(ids)) return ids;
    await sleep(200);
  }
  throw new Error("visible windows stayed " + JSON.stringify(ids));
}

// Picks `item` from the settings menu once, then waits until `done()` holds.
async function pick(app, item, done, what) {
  await pickFromSettings(x.display, app.trace, item);
  await waitUntil(done, what);
}

before(async () => {
  x = await startDisplay();
  bus = await startBus();
});

after(() => {
  bus?.stop();
  x?.stop();
});

test("dragging the header moves the window, a press below it does not", async () => {
  const app = await startApp();
  try {
    const [id] = windowsNamed(x.display, TITLE);
    const before = windowGeometry(x.display, id);
    const border = (before.width - 800) / 2;
    // the middle of the header, away from the window buttons and the controls
    xdo("mousemove", before.x + border + 400, before.y + border + 14);
    const traced = app.trace().length;
    xdo("mousedown", 1);
    // the page asks the shell to start the move; motion from then on moves the window (a busy page
    // can take a while to ask)
    for (const end = Date.now() + 20000; !app.trace().slice(traced).includes("plugin:window|start_dragging"); ) {
      assert.ok(Date.now() < end, "the page did not ask to move the window");
      await sleep(50);
    }
    for (let i = 1; i <= 10; i++) {
      xdo("mousemove", before.x + border + 400 + i * 12, before.y + border + 14 + i * 9);
      await sleep(30);
    }
    xdo("mouseup", 1);
    await sleep(500);
    const moved = windowGeometry(x.display, id);
    assert.ok(Math.abs(moved.x - before.x - 120) <= 12 && Math.abs(moved.y - before.y - 90) <= 12,
      `moved from ${JSON.stringify(before)} to ${JSON.stringify(moved)}`);

    // a press on the page below the header leaves the window where it is
    xdo("mousemove", moved.x + border + 400, moved.y + border + 300);
    xdo("mousedown", 1);
    xdo("mousemove", moved.x + border + 500, moved.y + border + 350);
    xdo("mouseup", 1);
    await sleep(300);
    assert.deepEqual(windowGeometry(x.display, id), moved);
  } finally {
    await stopApp(app);
  }
});

test("a click on the tray icon hides the focused window and shows it again", { skip: !HOST && "no status area" }, async () => {
  const host = spawn(HOST, [], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address }, stdio: ["pipe", "pipe", "ignore"] });
  const next = lines(host);
  await next("ready");
  const app = await startApp({ DBUS_SESSION_BUS_ADDRESS: bus.address, GTK_USE_PORTAL: "0" });
  try {
    const item = await next("item ");
    assert.match(item, / 32x32 /, "the icon is the 32 x 32 window icon");
    const [id] = await visibleWindows(60000, (ids) => ids.length === 1);
    // no window manager runs on the display: give the window the keyboard focus directly
    await focusWindow(x.display, id);
    host.stdin.write("activate\n");
    await next("activated");
    await visibleWindows(60000, (ids) => ids.length === 0);
    host.stdin.write("activate\n");
    await next("activated");
    await visibleWindows(60000, (ids) => ids.length === 1);
  } finally {
    await stopApp(app);
    host.kill();
  }
});

test("without a session bus the program starts without a tray icon", async () => {
  const app = await startApp({ DBUS_SESSION_BUS_ADDRESS: "disabled:" });
  try {
    await visibleWindows(60000, (ids) => ids.length === 1);
    assert.equal(app.child.exitCode, null);
  } finally {
    await stopApp(app);
  }
});

test("Restart from the settings menu brings the program up again, Shutdown ends it with 0", async () => {
  const app = await startApp();
  try {
    await visibleWindows(60000, (ids) => ids.length === 1);
    const traced = app.trace().length;
    // the same process runs the program anew: its page starts again in a window of its own
    await pick(app, "Restart", () => app.trace().slice(traced).includes("plugin:global-shortcut|register"),
      () => "the restarted page did not start: " + app.stderr());
    await visibleWindows(60000, (ids) => ids.length === 1);
    await pick(app, "Shutdown", () => app.child.exitCode !== null, "Shutdown did not end the program");
    assert.equal(await app.exited, 0, app.stderr());
  } finally {
    await stopApp(app);
  }
});

// ---- updates ----

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

// Signs `program` as version `version` with the update key of the cloud folder `dir`.
function publishUpdate(dir, program, version) {
  execFileSync(process.execPath, ["--import", "tsx", "src/cli.ts", "publish-update", "--version", version, "--program", program], {
    cwd: path.join(REPO, "platform/services"),
    env: { ...process.env, QW_CLOUD_DIR: dir },
  });
}

function portTaken(port) {
  return new Promise((resolve) => {
    const s = net.createServer().once("error", () => resolve(true));
    s.listen(port, "127.0.0.1", () => s.close(() => resolve(false)));
  });
}

// A copy of the program that names itself `to` instead of `from` (a newer build, for the test).
function renamedVersion(source, target, from, to) {
  const bytes = readFileSync(source);
  const needle = Buffer.from(from + "\0");
  let at = bytes.indexOf(needle);
  assert.ok(at >= 0, "the program does not hold its version " + from);
  for (; at >= 0; at = bytes.indexOf(needle, at + 1)) Buffer.from(to + "\0").copy(bytes, at);
  writeFileSync(target, bytes, { mode: 0o755 });
}

const built = builtValues();
const updateSkip = built.missing
  ? "no build values: " + built.missing
  : !existsSync(path.join(SOURCE_CLOUD, "update-signing", "secret-key.json"))
    ? "the local cloud has no update key (run make)"
    : await (async () => {
        for (const port of [updatesPortFor(built.values), ...Object.values(portsFor(built.values))]) {
          if (await portTaken(Number(port))) return `port ${port} is taken by another local cloud`;
        }
        return false;
      })();

test("an update offered by the local cloud is installed, and Restart runs the new version", { skip: updateSkip }, async () => {
  const root = mkdtempSync(path.join(os.tmpdir(), "qw-update-"));
  const dir = path.join(root, "cloud");
  cpSync(path.join(SOURCE_CLOUD, "update-signing"), path.join(dir, "update-signing"), { recursive: true });
  const installed = path.join(root, "quendelworth-notes");
  copyFileSync(APP, installed);
  chmodSync(installed, 0o755);
  const newer = path.join(root, "newer");
  renamedVersion(APP, newer, "0.4.78", "0.4.79");
  publishUpdate(dir, newer, "0.4.79");
  const running = await startBuiltCloud(dir, built.values, { QW_UPDATES_PORT: updatesPortFor(built.values) });
  let app;
  try {
    app = await startApp({ QW_TRUSTED_CERT: running.certFile, QW_TRUSTED_CERT_HOST: "localhost" }, installed);
    const wanted = readFileSync(newer);
    await waitUntil(() => readFileSync(installed).equals(wanted),
      () => "the update was not installed; commands: " + app.trace() + "\n" + app.stderr());
    assert.match(app.trace(), /plugin:updater\|check[\s\S]*plugin:updater\|download[\s\S]*plugin:updater\|install/);
    // the old program keeps running until the restart
    assert.match(readlinkSync(`/proc/${app.child.pid}/exe`), / \(deleted\)$/);
    const runs = (program) => {
      try {
        return readlinkSync(`/proc/${app.child.pid}/exe`) === program;
      } catch {
        return false;  // between the old program and the new one
      }
    };
    await pick(app, "Restart", () => runs(installed),
      () => "the restart did not run the new program: " + app.stderr());
  } finally {
    if (app) await stopApp(app);
    await running.stop();
    rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
});
