// Shutdown ("plugin:process|exit") ends the real program within a second whatever it is doing: signing
// in, signed in, streaming a chat answer, downloading an update, showing its tray icon (also with the
// bus under it stopped). A launch beside a stopped program opens a window of its own.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import https from "node:https";
import net from "node:net";
import path from "node:path";
import { after, before, test } from "node:test";

import { APP, invoke, launchShell, sleep, startDisplay, tempHome, xdotool } from "./harness.mjs";
import { builtValues, SOURCE_CLOUD, startBuiltCloud } from "./local-cloud.mjs";
import { byText, click, element, signUp, type, where } from "./signed-in.mjs";

const LIMIT_MS = 1000;
const TITLE = "^Notes - quendelworth$";
const HOST = process.env.QW_STATUS_NOTIFIER_HOST;
const found = builtValues();
let x;
let home;
let cloud;
let model;

// A model endpoint whose answer starts and then stays open, as a long answer still streaming does.
function slowModel() {
  const server = http.createServer(async (req, res) => {
    for await (const _ of req);
    res.writeHead(200, { "content-type": "text/event-stream" });
    const delta = { role: "assistant", content: "Streaming word1 word2 word3 " };
    res.write(`data: ${JSON.stringify({ id: "c1", object: "chat.completion.chunk", created: 0, model: "slow", choices: [{ index: 0, delta, finish_reason: null }] })}\n\n`);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({ url: `http://127.0.0.1:${server.address().port}/v1`, server })));
}

// The update endpoint the program names (its port is fixed): offers a newer version whose package
// comes a few bytes at a time and never ends. Resolves to null when another program holds the port.
function slowUpdates() {
  let downloading = false;
  const server = https.createServer(
    { cert: readFileSync(path.join(SOURCE_CLOUD, "tls", "cert.pem")), key: readFileSync(path.join(SOURCE_CLOUD, "tls", "key.pem")) },
    (req, res) => {
      if (req.url === "/api/update") {
        const platform = `linux-${process.arch === "x64" ? "x86_64" : process.arch}`;
        res.writeHead(200, { "content-type": "application/json" });
        res.end(JSON.stringify({ version: "99.0.0", notes: "", pub_date: new Date().toISOString(),
          platforms: { [platform]: { url: "/api/update/package.gz", signature: "unused" } } }));
        return;
      }
      res.writeHead(200, { "content-type": "application/octet-stream", "content-length": String(64 << 20) });
      const timer = setInterval(() => {
        res.write(Buffer.alloc(1024));
        downloading = true;
      }, 100);
      res.on("close", () => clearInterval(timer));
    },
  );
  return new Promise((resolve) => {
    server.once("error", () => resolve(null));
    server.listen(4443, "127.0.0.1", () => resolve({ server, downloading: () => downloading }));
  });
}

// A session bus that starts no services of its own.
function startBus() {
  const config = path.join(home.root, "bus.conf");
  writeFileSync(config, `<busconfig><type>session</type><listen>unix:dir=${home.root}</listen><auth>EXTERNAL</auth>
    <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>`);
  const child = spawn("dbus-daemon", ["--config-file", config, "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve({ address: out.trim(), child });
    });
    child.on("exit", (code) => reject(new Error("dbus-daemon ended with " + code)));
  });
}

// Whether the process runs (a zombie has ended: its parent has not collected it yet).
function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return !/^\d+ \(.*\) [ZX]/s.test(stat);
  } catch {
    return false;
  }
}

// The program WebKitWebDriver started.
async function programOf(driver) {
  const end = Date.now() + 10000;
  for (;;) {
    const lines = execFileSync("ps", ["-o", "pid=,comm=", "--ppid", String(driver.driver.pid)]).toString().trim().split("\n");
    const line = lines.find((l) => / quendelworth/.test(" " + l.trim().split(/\s+/)[1]));
    if (line) return Number(line.trim().split(/\s+/)[0]);
    if (Date.now() > end) throw new Error("no program under the driver");
    await sleep(100);
  }
}

function launch(extraEnv = {}) {
  return launchShell(APP, { ...process.env, ...home.env, DISPLAY: x.display, QW_AUTOMATION: "1",
    QW_TRUSTED_CERT: cloud.certFile, QW_TRUSTED_CERT_HOST: "localhost", ...extraEnv });
}

// Asks the page for the exit and waits for the program to be gone; resolves to the milliseconds taken.
async function timedExit(driver) {
  const pid = await programOf(driver);
  const start = Date.now();
  let called;
  driver.wd.execute("const at = Date.now(); window.__DESKTOP__.core.invoke('plugin:process|exit', { code: 0 }); return at;")
    .then((at) => (called = at), () => {});
  while (alive(pid) && Date.now() - start < 30000) await sleep(5);
  const end = Date.now();
  driver.stop();
  assert.equal(alive(pid), false, "the program still runs 30 s after the exit");
  assert.ok(called !== undefined, "the page did not run the exit call");
  return { asked: end - start, called: end - called };
}

before(async () => {
  if (found.missing) return;
  x = await startDisplay();
  home = tempHome();
  model = await slowModel();
  process.env.QW_AUTH_TEST_OUTBOX = "1";
  cloud = await startBuiltCloud(path.join(home.root, "cloud"), found.values, { QW_AI_BASE_URL: model.url, QW_AI_MODEL: "slow" });
});

after(async () => {
  await cloud?.stop();
  model?.server.closeAllConnections();
  model?.server.close();
  x?.stop();
  home?.remove();
});

const skip = found.missing && `no local cloud build values (${found.missing} is missing): run \`make web\``;

// Each row brings the program into its state (one home for all, so later rows start signed in).
const rows = [
  {
    state: "signing in",
    async reach(driver) {
      const wd = driver.wd;
      await element(wd, "xpath", "//*[normalize-space()='Sign up using email code']", 40000);
      await type(wd, await element(wd, "css selector", "input[type=email]"), "exit.one@example.com");
      await click(wd, await byText(wd, "button", "Send email code"));
      await element(wd, "xpath", "//*[normalize-space()='Please check your email']");
    },
  },
  {
    state: "signed in",
    async reach(driver) {
      const why = await signUp({ driver, values: found.values, cloud, x }, "exit.two@example.com");
      assert.equal(why, "");
    },
  },
  {
    state: "a chat streaming",
    async reach(driver) {
      const wd = driver.wd;
      // an exit right after the sign-up may come before the page kept its last workspace: pick it
      await wd.waitFor(`return !!document.querySelector("[data-testid='chat-pane'] textarea") || location.pathname.endsWith("/workspace-select")`, 60000);
      if ((await wd.execute("return location.pathname")).endsWith("/workspace-select")) await click(wd, await byText(wd, "button", "Select"));
      // the prompt takes text once its draft has loaded
      await wd.waitFor(`const t = document.querySelector("[data-testid='chat-pane'] textarea"); return !!t && !t.disabled && !t.readOnly`, 60000);
      const prompt = await element(wd, "css selector", "[data-testid='chat-pane'] textarea", 60000);
      await wd.s("POST", `/element/${prompt}/value`, { text: "tell me a long story\uE007" });
      await wd.waitFor(`return /word3/.test(document.querySelector("[data-testid='chat-pane']")?.innerText ?? "")`, 60000)
        .catch(async (e) => { throw new Error(`${e.message}\n${await where(wd)}`); });
    },
  },
  {
    state: "an update downloading",
    async setUp() {
      const updates = await slowUpdates();
      if (!updates) return { skip: "port 4443 (the update endpoint) is taken by another program" };
      return { updates, stop: () => updates.server.close() };
    },
    async reach(driver, { updates }) {
      const end = Date.now() + 60000;
      while (!updates.downloading()) {
        assert.ok(Date.now() < end, "the program did not start the download");
        await sleep(100);
      }
    },
  },
  ...[false, true].map((busStopped) => ({
    state: busStopped ? "the tray shown, its bus stopped" : "the tray shown",
    async setUp() {
      if (!HOST) return { skip: "no status area" };
      const bus = await startBus();
      const host = spawn(HOST, [], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address }, stdio: ["pipe", "pipe", "ignore"] });
      let out = "";
      host.stdout.on("data", (d) => (out += d));
      return {
        env: { DBUS_SESSION_BUS_ADDRESS: bus.address, GTK_USE_PORTAL: "0" },
        shown: () => /^item /m.test(out),
        bus,
        stop: () => {
          bus.child.kill("SIGCONT");
          host.kill();
          bus.child.kill();
        },
      };
    },
    async reach(driver, { shown, bus }) {
      const end = Date.now() + 30000;
      while (!shown()) {
        assert.ok(Date.now() < end, "the tray icon did not show");
        await sleep(100);
      }
      if (busStopped) bus.child.kill("SIGSTOP");
    },
  })),
];

for (const row of rows) {
  test(`exit while ${row.state} ends the program within ${LIMIT_MS} ms`, { skip }, async (t) => {
    const extra = (await row.setUp?.()) ?? {};
    if (extra.skip) {
      t.skip(extra.skip);
      return;
    }
    let driver;
    try {
      driver = await launch(extra.env);
      await row.reach(driver, extra);
      // from the page's call (what a person's Shutdown click reaches once the page handles it) to the end
      const { asked, called } = await timedExit(driver);
      console.log(`${row.state}: ended ${called} ms after the page's call (${asked} ms after the test asked the page)`);
      assert.ok(called < LIMIT_MS, `the program took ${called} ms to end`);
    } finally {
      driver?.stop();
      extra.stop?.();
    }
  });
}

test("a launch beside a stopped program opens a window of its own", { skip }, async () => {
  const env = { ...process.env, ...home.env, DISPLAY: x.display };
  const stopped = spawn(APP, [], { env, stdio: "ignore" });
  let driver;
  try {
    const end = Date.now() + 30000;
    const windowsOf = (pid) => {
      try {
        return xdotool(x.display, ["search", "--all", "--onlyvisible", "--pid", pid, "--name", TITLE]).split("\n").filter(Boolean);
      } catch {
        return [];
      }
    };
    while (windowsOf(stopped.pid).length === 0) {
      assert.ok(Date.now() < end && stopped.exitCode === null, "the first program showed no window");
      await sleep(200);
    }
    stopped.kill("SIGSTOP");
    driver = await launch();
    const pid = await programOf(driver);
    for (const until = Date.now() + 10000; windowsOf(pid).length === 0 && Date.now() < until; ) await sleep(200);
    assert.ok(windowsOf(pid).length === 1, `the second launch (${pid}) shows no window of its own; windows: ` +
      execFileSync("sh", ["-c", `for w in $(xdotool search --name '.'); do echo $w $(xdotool getwindowpid $w 2>&1) $(xdotool getwindowname $w); done`], { env }));
    assert.equal((await invoke(driver.wd, "toggle_main_window")).ok, true);
  } finally {
    driver?.stop();
    stopped.kill("SIGKILL");
    stopped.kill("SIGCONT");
  }
});
