// The shell under a hostile page: every call below is refused or answered with an error, the
// program stays alive, nothing is written outside Downloads, and other commands are answered while
// a server stalls or a large write runs. Downloads is the home folder here, as some desktops set it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, linkSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, test } from "node:test";

import { invoke, launchShell, quitShell, sleep, startDisplay, tempHome } from "./harness.mjs";

const PROBE = process.env.QW_PROBE_BINARY;
const DOWNLOAD = 7;

let x;
let home;
let driver;
let wd;
let trace;
let openerLog;
let outside;
let stalled;
const stalledSockets = [];

function traced() {
  if (!existsSync(trace)) return [];
  return readFileSync(trace, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l));
}

// Everything under a folder, with contents, to compare before and after.
function snapshot(dir) {
  const out = {};
  for (const name of readdirSync(dir, { recursive: true })) {
    const p = path.join(dir, name);
    try {
      out[name] = readFileSync(p, "utf8");
    } catch {
      out[name] = "(not a file)";
    }
  }
  return out;
}

before(async () => {
  x = await startDisplay();
  home = tempHome();
  trace = path.join(home.root, "commands.jsonl");
  openerLog = path.join(home.root, "opened.txt");
  outside = path.join(home.root, "outside");
  mkdirSync(outside);
  writeFileSync(path.join(outside, "target.txt"), "keep");
  writeFileSync(path.join(home.env.HOME, ".bashrc"), "# the user's own\n");
  linkSync(path.join(outside, "target.txt"), path.join(home.env.HOME, "linked.txt"));
  execFileSync("mkfifo", [path.join(home.env.HOME, "pipe.png")]);
  // a folder of the user's and a program, both directly in Downloads (the home folder)
  mkdirSync(path.join(home.env.HOME, "Projects", "deeper"), { recursive: true });
  writeFileSync(path.join(home.env.HOME, "Projects", "deeper", "plan.txt"), "mine");
  writeFileSync(path.join(home.env.HOME, "tool.sh"), "#!/bin/sh\n");
  chmodSync(path.join(home.env.HOME, "tool.sh"), 0o755);
  writeFileSync(path.join(home.env.XDG_CONFIG_HOME, "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME"\n');
  // A server that takes connections and never says a word.
  stalled = net.createServer((s) => stalledSockets.push(s));
  await new Promise((r) => stalled.listen(0, "127.0.0.1", r));
  driver = await launchShell(PROBE, { ...process.env, ...home.env, DISPLAY: x.display, QW_AUTOMATION: "1",
    QW_TEST_TRACE_COMMANDS: trace, QW_OPENER_LOG: openerLog });
  wd = driver.wd;
  await wd.s("POST", "/timeouts", { script: 170000 });  // the stalled sends and the large write take a while
});

after(async () => {
  if (driver) await quitShell(driver);
  for (const s of stalledSockets) s.destroy();
  stalled?.close();
  await sleep(300);
  x?.stop();
  home?.remove();
});

test("the Downloads folder is the home folder in this run", async () => {
  assert.deepEqual(await invoke(wd, "plugin:path|resolve_directory", { directory: 7 }), { ok: true, value: home.env.HOME });
});

test("hostile calls are answered with errors; the program lives and writes nothing outside Downloads", async () => {
  const before = snapshot(outside);
  const lone = "note \ud800 name.md";
  // Each case: command, arguments, and the start of the error (a value: the call succeeds with it).
  const cases = [
    { cmd: "plugin:__channel|fetch", args: { key: "x" }, error: "invalid args `key`" },
    { cmd: "plugin:__channel|fetch", args: { key: null }, error: "invalid args `key`" },
    { cmd: "plugin:__channel|fetch", args: { key: [1, 2] }, error: "invalid args `key`" },
    { cmd: "plugin:__channel|fetch", args: { key: 424242 }, error: "no channel data under this key" },
    { cmd: "plugin:fs|write_text_file", args: { path: ".bashrc", data: "evil", options: { baseDir: DOWNLOAD } },
      error: "path not allowed: .bashrc (names starting with a dot" },
    { cmd: "plugin:fs|write_text_file", args: { path: "../outside/x", data: "evil", options: { baseDir: DOWNLOAD } },
      error: "path not allowed" },
    { cmd: "plugin:fs|write_text_file", args: { path: "linked.txt", data: "+evil", options: { baseDir: DOWNLOAD, append: true } },
      value: null },
    { cmd: "plugin:fs|truncate", args: { path: "linked.txt", len: 1, options: { baseDir: DOWNLOAD } }, value: null },
    { cmd: "plugin:fs|write_text_file", args: { path: lone, data: "text", options: { baseDir: DOWNLOAD } }, value: null },
    { cmd: "plugin:fs|remove", args: { path: "Projects", options: { baseDir: DOWNLOAD, recursive: true } },
      error: `path not allowed: ${path.join(home.env.HOME, "Projects")} (folders inside Downloads can't be emptied)` },
    { cmd: "plugin:fs|rename", args: { oldPath: "Projects", newPath: "Moved", options: { oldPathBaseDir: DOWNLOAD, newPathBaseDir: DOWNLOAD } },
      error: `path not allowed: ${path.join(home.env.HOME, "Projects")} (folders inside Downloads can't be emptied)` },
    { cmd: "plugin:fs|write_text_file", args: { path: "tool.sh", data: "echo replaced", options: { baseDir: DOWNLOAD } }, value: null },
    { cmd: "plugin:image|from_path", args: { path: "/etc/hostname" }, error: "The path /etc/hostname is outside" },
    { cmd: "plugin:image|from_path", args: { path: "/etc/no-such-file" }, error: "The path /etc/no-such-file is outside" },
    { cmd: "plugin:image|from_path", args: { path: path.join(outside, "target.txt") }, error: "The path " },
    { cmd: "plugin:opener|reveal_item_in_dir", args: { path: "/etc/hostname" }, error: "The path /etc/hostname is outside" },
    { cmd: "plugin:window|set_size", args: { label: "main", value: "big" }, error: "invalid args for command set_size: " },
    { cmd: "plugin:window|set_size", args: { label: "main" }, error: "invalid args for command set_size: key 'value' not found" },
  ];
  for (const c of cases) {
    const r = await invoke(wd, c.cmd, c.args);
    if ("value" in c) {
      assert.deepEqual(r, { ok: true, value: c.value }, c.cmd + " " + JSON.stringify(c.args));
    } else {
      assert.equal(r.ok, false, c.cmd + " " + JSON.stringify(c.args));
      assert.ok(r.error.startsWith(c.error), `${c.cmd} ${JSON.stringify(c.args)}: ${r.error}`);
    }
  }
  assert.deepEqual(await invoke(wd, "plugin:app|name"), { ok: true, value: "Notes - quendelworth" });
  assert.deepEqual(snapshot(outside), before);
  assert.equal(readFileSync(path.join(home.env.HOME, ".bashrc"), "utf8"), "# the user's own\n");
  assert.equal(readFileSync(path.join(home.env.HOME, "linked.txt"), "utf8"), "k");
  assert.equal(readFileSync(path.join(home.env.HOME, "note \ufffd name.md"), "utf8"), "text");
  assert.equal(readFileSync(path.join(home.env.HOME, "Projects", "deeper", "plan.txt"), "utf8"), "mine");
  assert.equal(readFileSync(path.join(home.env.HOME, "tool.sh"), "utf8"), "echo replaced");
  assert.equal(statSync(path.join(home.env.HOME, "tool.sh")).mode & 0o111, 0, "the replaced program is no longer executable");
  assert.equal(existsSync(openerLog), false, "no file manager was opened");
});

test("stalled servers and FIFOs hold up no other command; a waiting send can be cancelled", async () => {
  const url = `https://127.0.0.1:${stalled.address().port}/`;
  const r = await wd.executeAsync(`const done = arguments[arguments.length - 1];
    const invoke = window.__DESKTOP__.core.invoke;
    const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
    (async () => {
      const rids = [];
      // the first send is the one cancelled: its own limit is long, so a slow machine cannot end it first
      for (let i = 0; i < 20; i++) {
        const connectTimeout = i === 0 ? 120000 : 15000;
        rids.push(await invoke("plugin:http|fetch", { clientConfig: { url: arguments[0], method: "GET", connectTimeout } }));
      }
      const sends = rids.map((rid) => settle(invoke("plugin:http|fetch_send", { rid })));
      const fifos = [1, 2, 3, 4].map(() => settle(invoke("plugin:image|from_path", { path: arguments[1] })));
      await new Promise((r) => setTimeout(r, 500));
      let sendsSettled = 0;
      sends.forEach((s) => s.then(() => sendsSettled++));
      const others = await Promise.all([
        settle(invoke("plugin:window|is_visible", { label: "main" })),
        settle(invoke("plugin:app|name")),
        settle(invoke("plugin:fs|write_text_file", { path: "meanwhile.txt", data: "ok", options: { baseDir: 7 } })),
        settle(invoke("plugin:http|fetch_cancel", { rid: rids[0] })),
      ]);
      const settledWhileOthersRan = sendsSettled;
      return { others, settledWhileOthersRan, fifos: await Promise.all(fifos), sends: await Promise.all(sends) };
    })().then(done, (e) => done(String(e)));`, [url, path.join(home.env.HOME, "pipe.png")]);
  assert.equal(typeof r, "object", String(r));
  assert.deepEqual(r.others, [{ ok: true, value: true }, { ok: true, value: "Notes - quendelworth" },
    { ok: true, value: null }, { ok: true, value: null }]);
  // On a shared pool of four threads the other commands waited behind all twenty sends.
  assert.ok(r.settledWhileOthersRan < 16, "the other commands waited for the sends: " + r.settledWhileOthersRan);
  for (const f of r.fifos) assert.match(f.error, /not a regular file/);
  assert.deepEqual(r.sends[0], { ok: false, error: "the request was cancelled" });
  for (const s of r.sends.slice(1)) {
    assert.equal(s.ok, false);
    // The page's 15 s limit ends each: in the TLS handshake or waiting for the answer.
    assert.match(s.error, /SSL connection timeout|^no answer from https:\/\/127\.0\.0\.1:\d+\/ within 30000 ms/);
  }
});

test("a 200 MB write leaves the window answering meanwhile", async () => {
  const file = path.join(home.env.HOME, "big.bin");
  await wd.execute(`const D = window.__DESKTOP__;
    setTimeout(() => {
      const bytes = new Uint8Array(200 * 1024 * 1024);
      for (let i = 0; i < bytes.length; i += 4096) bytes[i] = i & 255;
      D.fs.writeFile("big.bin", bytes, { baseDir: D.path.BaseDirectory.Download })
        .then(() => (window.__big = "written"), (e) => (window.__big = "failed: " + e));
    }, 0);
    return true;`);
  // The driver's address query is answered by the program's main thread; the longest wait for it
  // while the page sends, and the program reads and writes, the 200 MB.
  const started = Date.now();
  let longest = 0;
  while (!existsSync(file) && Date.now() - started < 150000) {
    const t = Date.now();
    assert.equal(await wd.s("GET", "/url"), "app://localhost/");
    longest = Math.max(longest, Date.now() - t);
    await sleep(50);
  }
  const total = Date.now() - started;
  assert.equal(await wd.waitFor("return window.__big", 60000), "written");
  assert.equal(readFileSync(file).length, 200 * 1024 * 1024);
  // On the main thread the message was read whole and held it for most of the write.
  assert.ok(longest < total / 4, JSON.stringify({ longest, total }));
});

test("long messages and large answers reach the page whole, between quick calls", async () => {
  // Unknown commands whose failure text repeats the name: a one-piece message with a large answer,
  // and a message that travels in parts; quick calls before and after them.
  const r = await wd.executeAsync(`const done = arguments[arguments.length - 1];
    const invoke = window.__DESKTOP__.core.invoke;
    const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
    const names = [100 * 1024, 2 * 1024 * 1024].map((n) => "unknown_" + "\\u00e9x".repeat(n / 2));
    Promise.all([invoke("plugin:app|name"), ...names.map((n) => settle(invoke(n))), invoke("plugin:app|name")])
      .then((all) => done(all.map((a, i) => (typeof a === "string" ? a : a.error === "Command " + names[i - 1] + " not found"))),
        (e) => done(String(e)));`);
  assert.deepEqual(r, ["Notes - quendelworth", true, true, "Notes - quendelworth"]);
});

test("a frame cannot reach the bridge even with a complete message, nor send the top frame away", async () => {
  const message = JSON.stringify({ id: 99001, cmd: "plugin:app|name", args: {} });
  const names = () => traced().filter((c) => c.cmd === "plugin:app|name");
  const before = names().length;
  const r = await wd.executeAsync(`const done = arguments[arguments.length - 1];
    const text = arguments[0];
    const f = document.createElement("iframe");
    f.setAttribute("sandbox", "allow-scripts allow-top-navigation");
    f.srcdoc = "<script>const text = " + JSON.stringify(text) + ";" +
      "const tried = [];" +
      "try { window.webkit.messageHandlers.desktop.postMessage(text); tried.push('handler'); } catch (e) { tried.push('no handler'); }" +
      "document.dispatchEvent(new CustomEvent('desktop:ipc', { detail: text }));" +
      "try { top.document.dispatchEvent(new CustomEvent('desktop:ipc', { detail: text })); tried.push('top'); } catch (e) { tried.push('no top'); }" +
      "top.postMessage(text, '*');" +
      "parent.postMessage({ tried }, '*');" +
      "setTimeout(() => { top.location = 'about:blank'; }, 100);<\\/script>";
    addEventListener("message", (e) => { if (e.data && e.data.tried) window.__tried = e.data.tried; });
    document.body.appendChild(f);
    setTimeout(() => done({ tried: window.__tried, href: location.href }), 1500);`, [message]);
  assert.deepEqual(r.tried, ["no handler", "no top"]);
  assert.equal(r.href, "app://localhost/");
  assert.equal(await wd.execute("return location.href"), "app://localhost/");
  await sleep(300);
  assert.equal(names().length, before, "nothing from the frame was admitted");
  // The same text from the top frame is a message the bridge takes.
  await wd.execute("document.dispatchEvent(new CustomEvent('desktop:ipc', { detail: arguments[0] }))", [message]);
  const end = Date.now() + 5000;
  while (Date.now() < end && names().length === before) await sleep(100);
  assert.equal(names().length, before + 1);
  assert.deepEqual(await invoke(wd, "plugin:app|name"), { ok: true, value: "Notes - quendelworth" });
});
