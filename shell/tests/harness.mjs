// Shared pieces of the real-binary tests: a private X display, a temporary home, WebKitWebDriver.
import { spawn, execFileSync } from "node:child_process";
import { appendFileSync, mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

export const APP = process.env.QW_APP_BINARY;
if (!APP) throw new Error("QW_APP_BINARY must name the built program");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts Xvfb on a free display (it picks the number itself), so the tests run the same whether
// or not DISPLAY is already set.
export async function startDisplay() {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    // a loaded machine can take many seconds to start it; one that never answers is ended, not left
    // behind to keep the test's process alive
    const timer = setTimeout(() => {
      xvfb.kill("SIGKILL");
      reject(new Error("Xvfb did not start within 60 s"));
    }, 60000);
    xvfb.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve(":" + text.trim());
      }
    });
    xvfb.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error("Xvfb exited with " + code));
    });
  });
  return { display, stop: () => xvfb.kill() };
}

// A fresh data, cache, config and runtime folder for one run of the program.
export function tempHome() {
  const root = mkdtempSync(path.join(os.tmpdir(), "qw-shell-test-"));
  const dirs = {};
  for (const d of ["data", "cache", "config", "runtime", "home"]) {
    dirs[d] = path.join(root, d);
    mkdirSync(dirs[d], { recursive: true, mode: 0o700 });
  }
  return {
    root,
    env: {
      HOME: dirs.home,
      XDG_DATA_HOME: dirs.data,
      XDG_CACHE_HOME: dirs.cache,
      XDG_CONFIG_HOME: dirs.config,
      XDG_RUNTIME_DIR: dirs.runtime,
      DBUS_SESSION_BUS_ADDRESS: "disabled:",
      GTK_A11Y: "none",
      NO_AT_BRIDGE: "1",
    },
    // The web process may still be writing its caches while it exits: retry for a while, then
    // leave the folder to the system's temporary-file cleanup rather than fail the test.
    remove: () => {
      for (let attempt = 0; ; attempt++) {
        try {
          rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
          return;
        } catch (error) {
          if (attempt >= 10) {
            console.error(`could not remove ${root}: ${error.message}`);
            return;
          }
          Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 500);
        }
      }
    },
  };
}

// Ends the program and waits (a few seconds at most) until it has gone, so its folders can be removed.
export async function stopProgram(app) {
  if (!app || app.exitCode !== null) return;
  const exited = new Promise((resolve) => app.once("exit", resolve));
  app.kill();
  await Promise.race([exited, sleep(5000)]);
}

export async function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Runs the program to its end; resolves with its exit code and output.
export function runToExit(env, timeoutMs = 30000) {
  return new Promise((resolve, reject) => {
    const child = spawn(APP, [], { env, stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (d) => (stdout += d));
    child.stderr.on("data", (d) => (stderr += d));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("the program did not end within " + timeoutMs + " ms"));
    }, timeoutMs);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

// xdotool on `display`. A call that does not end in its time (a wait for a window state that never
// comes) fails, instead of holding the test past every deadline of its own.
export function xdotool(display, args, timeoutMs = 10000) {
  return execFileSync("xdotool", args.map(String), { env: { ...process.env, DISPLAY: display }, timeout: timeoutMs, killSignal: "SIGKILL" })
    .toString()
    .trim();
}

// Gives the window `id` the keyboard focus (no window manager runs on the tests' displays) and waits
// until it has it.
export async function focusWindow(display, id, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      xdotool(display, ["windowfocus", id]);
      if (xdotool(display, ["getwindowfocus"]) === String(id)) return;
    } catch {}  // a window not yet viewable refuses the focus
    if (Date.now() > end) throw new Error(`the window ${id} did not take the keyboard focus within ${timeoutMs} ms`);
    await sleep(100);
  }
}

export function windowsNamed(display, name) {
  try {
    return xdotool(display, ["search", "--name", name]).split("\n").filter(Boolean);
  } catch {
    return [];  // xdotool exits 1 when nothing matches
  }
}

export function windowGeometry(display, id) {
  const out = xdotool(display, ["getwindowgeometry", "--shell", id]);
  const v = Object.fromEntries(out.split("\n").map((l) => l.split("=")));
  return { x: +v.X, y: +v.Y, width: +v.WIDTH, height: +v.HEIGHT };
}

export function windowName(display, id) {
  return xdotool(display, ["getwindowname", id]);
}

// A small WebDriver client over plain HTTP.
export class WebDriver {
  constructor(port) {
    this.base = `http://127.0.0.1:${port}`;
  }
  async call(method, url, body) {
    const res = await fetch(this.base + url, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${url}: ${JSON.stringify(json.value)}`);
    return json.value;
  }
  async newSession(capabilities) {
    const v = await this.call("POST", "/session", { capabilities: { alwaysMatch: capabilities } });
    this.session = `/session/${v.sessionId}`;
    return v;
  }
  s(method, url, body) {
    return this.call(method, this.session + url, body);
  }
  execute(script, args = []) {
    return this.s("POST", "/execute/sync", { script, args });
  }
  executeAsync(script, args = []) {
    return this.s("POST", "/execute/async", { script, args });
  }
  async waitFor(script, timeoutMs = 20000, args = []) {
    const end = Date.now() + timeoutMs;
    let last;
    while (Date.now() < end) {
      try {
        last = await this.execute(script, args);
        if (last) return last;
      } catch (e) {
        last = e;
      }
      await sleep(200);
    }
    throw new Error("timed out waiting for: " + script + " (last: " + last + ")");
  }
}

// Where the programs the tests start keep their output and core dumps: the test's log folder
// (the system's core pattern names a file in the crashing process's working folder).
const OUT_DIR = path.resolve(process.env.QW_SCREENSHOT_DIR || os.tmpdir());
export const CORE_DIR = path.join(OUT_DIR, "cores");
const LOG_FILE = path.join(OUT_DIR, path.basename(process.argv[1] ?? "shell", ".test.mjs") + ".program.log");

// Spawns `binary` with core dumps allowed, working in CORE_DIR; its children (WebKit's processes) inherit both.
export function spawnWithCores(binary, args, options) {
  mkdirSync(CORE_DIR, { recursive: true });
  return spawn("/bin/sh", ["-c", 'ulimit -c unlimited 2>/dev/null; exec "$0" "$@"', binary, ...args], { cwd: CORE_DIR, ...options });
}

// Ends a driver and the program it started: a program left behind when its driver goes (a launch
// whose session never answered) would take every later launch with the same home as its second one.
function stopDriver(driver) {
  for (const { pid } of childProcesses(driver.pid)) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {}
  }
  driver.kill();
}

// The processes `parent` started, each with whether it still runs (a zombie has ended: its parent
// has not collected it yet).
function childProcesses(parent) {
  try {
    return execFileSync("ps", ["-o", "pid=,stat=", "--ppid", String(parent)]).toString().trim().split("\n")
      .map((line) => line.trim().split(/\s+/))
      .map(([pid, stat]) => ({ pid: Number(pid), running: !/^[ZX]/.test(stat ?? "") }));
  } catch {
    return [];  // ps exits 1 when there are none
  }
}

export async function startDriver(env) {
  const port = await freePort();
  const driver = spawnWithCores("/usr/bin/WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
  // the driver's and the program's output, for a failure's reader
  let log = "";
  const keep = (d) => {
    log += d;
    try {
      appendFileSync(LOG_FILE, d);
    } catch {}
  };
  driver.stdout.on("data", keep);
  driver.stderr.on("data", keep);
  const wd = new WebDriver(port);
  const end = Date.now() + 15000;
  while (Date.now() < end) {
    try {
      await fetch(`http://127.0.0.1:${port}/status`);
      return { wd, driver, log: () => log, stop: () => stopDriver(driver) };
    } catch {
      await sleep(100);
    }
  }
  driver.kill();
  throw new Error("WebKitWebDriver did not start: " + log);
}

export { sleep };

// One run of `binary` under WebKitWebDriver, once its page is loaded; returns the driver. The page's
// console goes into the test's program log.
export async function launchShell(binary, env) {
  let lastError;
  for (let attempt = 0; attempt < 20; attempt++) {
    const driver = await startDriver({ QW_TEST_PAGE_CONSOLE: "1", ...env });
    try {
      await driver.wd.newSession({ "webkitgtk:browserOptions": { binary, args: [] } });
      await driver.wd.waitFor("return document.readyState === 'complete' && !!window.__DESKTOP__");
      return driver;
    } catch (e) {
      lastError = e;  // the previous run may still be ending and take this launch as a second one
      driver.stop();
      await sleep(500);
    }
  }
  throw lastError;
}

// Ends the program the way the menu's "Shutdown" does, then its driver.
export async function quitShell(driver) {
  await driver.wd
    .execute("window.__DESKTOP__.core.invoke('plugin:process|exit', { code: 0 }); return true;")
    .catch(() => {});
  // the program ends by itself (its data written); the driver's stop ends one that does not
  const running = () => childProcesses(driver.driver.pid).some((p) => p.running);
  for (const end = Date.now() + 10000; running() && Date.now() < end; ) await sleep(100);
  driver.stop();
}

// A command through the page's bridge: { ok: true, value } or { ok: false, error }.
export function invoke(wd, cmd, args) {
  return wd.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__DESKTOP__.core.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
    [cmd, args ?? {}],
  );
}

// Opens the settings menu at the header's right end of the main window on `display` and picks `item`
// with the arrow keys and Return. `trace()` reads the program's command trace, where a test build
// reports the page's menu: each key is sent once the page has taken the one before.
export async function pickFromSettings(display, trace, item, timeoutMs = 60000) {
  const xdo = (...args) => xdotool(display, args);
  let read = trace().length;
  const next = async (what) => {
    const line = /^\{"menu":(".*")\}$/gm;
    for (const end = Date.now() + timeoutMs; ; await sleep(100)) {
      line.lastIndex = read;
      const found = line.exec(trace());
      if (found) {
        read = line.lastIndex;
        return JSON.parse(found[1]);
      }
      if (Date.now() > end) throw new Error(`${what} within ${timeoutMs} ms`);
    }
  };
  const [id] = windowsNamed(display, "^Notes - quendelworth$");
  const g = windowGeometry(display, id);
  const border = (g.width - 800) / 2;
  xdo("mousemove", g.x + border + 800 - 20, g.y + border + 16);
  xdo("click", 1);
  let state;
  do state = await next("the settings menu did not open");
  while (!state.startsWith("open:"));
  while (state !== "open:" + item) {
    xdo("key", "Down");
    state = await next(`the settings menu did not move to "${item}" from "${state}"`);
    if (!state.startsWith("open:")) throw new Error(`the settings menu closed on its way to "${item}"`);
  }
  xdo("key", "Return");
}

// Waits until `check()` holds; a loaded machine may take long, so the limit is generous.
export async function waitUntil(check, what, timeoutMs = 120000) {
  for (const end = Date.now() + timeoutMs; !(await check()); await sleep(200)) {
    if (Date.now() > end) throw new Error(`${typeof what === "function" ? what() : what} (waited ${timeoutMs} ms)`);
  }
}

/** Saves the window's screenshot as `name` in QW_SCREENSHOT_DIR (else here) and says where. */
export async function saveScreenshot(wd, name) {
  // The web view's screenshot is taken at the page's next paint. Without GL compositing (a display with
  // software GL only) an idle page paints nothing more, and the screenshot would never come: a mark of one
  // pixel, all but transparent, changes at every frame until it has been taken.
  await wd.execute(`const mark = document.createElement("div");
    mark.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
    document.documentElement.append(mark);
    let odd = false;
    const step = () => {
      if (!mark.isConnected) return;
      odd = !odd;
      mark.style.background = odd ? "rgba(128,128,128,0.02)" : "rgba(128,128,128,0.01)";
      requestAnimationFrame(step);
    };
    step();
    window.__screenshotMark = mark;`);
  let png;
  try {
    png = await wd.s("GET", "/screenshot");
  } finally {
    await wd.execute("window.__screenshotMark?.remove(); delete window.__screenshotMark;").catch(() => {});
  }
  const out = path.resolve(process.env.QW_SCREENSHOT_DIR || ".", name);
  writeFileSync(out, Buffer.from(png, "base64"));
  console.log("screenshot: " + out);
}
