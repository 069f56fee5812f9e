// The shell with a probe page in place of the web app, driven through WebKitWebDriver.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import https from "node:https";
import path from "node:path";
import { after, before, test } from "node:test";

import { runToExit, sleep, startDisplay, startDriver, tempHome, windowGeometry, windowsNamed, xdotool } from "./harness.mjs";

const PROBE = process.env.QW_PROBE_BINARY;

const TITLE = "Notes - quendelworth";
const NAMESPACES = ["app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray", "webview",
  "webviewWindow", "window", "deepLink", "dialog", "fs", "globalShortcut", "http", "opener", "os", "process",
  "store", "updater"];

let x;
let home;
let driver;
let wd;
let trace;
let openerLog;

// A loopback TLS server with a self-signed certificate for "localhost".
async function tlsServer(dir, name) {
  const cert = path.join(dir, name + ".pem");
  const key = path.join(dir, name + ".key");
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-days", "2", "-keyout", key, "-out", cert],
    { stdio: "ignore" });
  const server = https.createServer({ cert: readFileSync(cert), key: readFileSync(key) }, (req, res) => {
    res.writeHead(200, { "access-control-allow-origin": "*", "content-type": "text/plain" });
    res.end("pong " + name);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { cert, port: server.address().port, close: () => server.close() };
}

let trusted;
let untrusted;

before(async () => {
  x = await startDisplay();
  home = tempHome();
  trusted = await tlsServer(home.root, "trusted");
  untrusted = await tlsServer(home.root, "untrusted");
  trace = path.join(home.root, "commands.jsonl");
  openerLog = path.join(home.root, "opened.txt");
  const env = { ...process.env, ...home.env, DISPLAY: x.display, QW_AUTOMATION: "1", QW_TEST_TRACE_COMMANDS: trace,
    QW_OPENER_LOG: openerLog, QW_TRUSTED_CERT: trusted.cert, QW_TRUSTED_CERT_HOST: "localhost" };
  driver = await startDriver(env);
  wd = driver.wd;
  await wd.newSession({ "webkitgtk:browserOptions": { binary: PROBE, args: [] } });
  await wd.waitFor("return document.readyState === 'complete' && location.href");
});

after(async () => {
  try {
    await wd?.s("DELETE", "");
  } catch {
    /* the program may already be gone */
  }
  driver?.stop();
  trusted?.close();
  untrusted?.close();
  await sleep(300);
  x?.stop();
  home?.remove();
});

function invoke(cmd, args = {}) {
  return wd.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__DESKTOP__.core.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
    [cmd, args],
  );
}

function traced() {
  if (!existsSync(trace)) return [];
  return readFileSync(trace, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l));
}

test("the window main: 800 x 600 page, one window", async () => {
  assert.deepEqual(await wd.execute("return [window.innerWidth, window.innerHeight]"), [800, 600]);
  assert.deepEqual(await invoke("plugin:window|get_all_windows"), { ok: true, value: ["main"] });
  assert.deepEqual(await invoke("plugin:window|title", { label: "main" }), { ok: true, value: TITLE });
  assert.deepEqual(await invoke("plugin:window|is_visible", { label: "main" }), { ok: true, value: true });
});

test("the global object and every namespace exist before the page's first own script", async () => {
  const r = await wd.execute(`
    const d = window.__DESKTOP__;
    return { probe: window.__probe, script: window.__probeScript,
             writable: Object.getOwnPropertyDescriptor(window, "__DESKTOP__").writable,
             appWritable: Object.getOwnPropertyDescriptor(d, "app").writable };`);
  assert.deepEqual([...r.probe.names].sort(), [...NAMESPACES].sort());
  assert.equal(r.probe.init, "main");
  assert.equal(r.script, "object");
  assert.equal(r.writable, false);
  assert.equal(r.appWritable, false);
});

test("app name and version; unknown commands; dialogs fail", async () => {
  assert.deepEqual(await invoke("plugin:app|name"), { ok: true, value: TITLE });
  assert.deepEqual(await invoke("plugin:app|version"), { ok: true, value: "0.4.78" });
  assert.deepEqual(await invoke("no_such_command"), { ok: false, error: "Command no_such_command not found" });
  const dialog = await wd.executeAsync(`const done = arguments[arguments.length - 1];
    window.__DESKTOP__.dialog.message("hello").then(() => done("resolved"), (e) => done(String(e)));`);
  assert.equal(dialog, "Command plugin:dialog|message not allowed by ACL");
});

test("no response carries a content-security policy", async () => {
  const r = await wd.executeAsync(`const done = arguments[arguments.length - 1];
    const paths = ["/", "/index.html", "/app/some-workspace", "/missing.js", "/probe.js"];
    Promise.all(paths.map((p) => fetch(p).then((res) => ({ p, status: res.status,
        csp: res.headers.get("content-security-policy"), type: res.headers.get("content-type") }))))
      .then(done, (e) => done(String(e)));`);
  assert.ok(Array.isArray(r), String(r));
  for (const res of r) {
    assert.equal(res.status, 200, res.p);
    assert.equal(res.csp, null, res.p);
    assert.ok(res.type, "a content type for " + res.p);
  }
  assert.equal(await wd.execute("return document.querySelector('meta[http-equiv=Content-Security-Policy i]')"), null);
  // The scheme hands the path as requested: percent-encoded characters name the same asset.
  const same = await wd.executeAsync(`const done = arguments[arguments.length - 1];
    Promise.all(["/probe.js", "/probe%2Ejs"].map((p) => fetch(p).then((r) => r.text()))).then(done, (e) => done(String(e)));`);
  assert.equal(same[0], same[1]);
  assert.match(same[0], /__probeScript/);
});

test("a target=_blank link to another https origin goes to the opener; the page stays", async () => {
  const before = await wd.s("GET", "/url");
  const external = "https://example.org/some/page?q=1";
  await wd.execute(`
    for (const [id, href] of [["qw-ext", arguments[0]], ["qw-same", "/same-origin"]]) {
      const a = document.createElement("a");
      a.id = id; a.href = href; a.target = "_blank"; a.textContent = id;
      a.style.cssText = "position:fixed;left:200px;top:" + (id === "qw-ext" ? 200 : 300) +
        "px;z-index:2147483647;padding:20px;background:#fff;color:#000;font-size:20px";
      document.body.appendChild(a);
    }`, [external]);
  for (const id of ["qw-same", "qw-ext"]) {
    const el = await wd.s("POST", "/element", { using: "css selector", value: "#" + id });
    await wd.s("POST", `/element/${Object.values(el)[0]}/click`, {});
  }
  const end = Date.now() + 10000;
  let calls = [];
  while (Date.now() < end) {
    calls = traced().filter((c) => c.cmd === "plugin:opener|open_url");
    if (calls.length) break;
    await sleep(100);
  }
  assert.deepEqual(calls, [{ cmd: "plugin:opener|open_url", url: external }]);
  if (process.env.QW_HAVE_OPENER === "1") {
    // The opener handed the address to the desktop's handler.
    const end2 = Date.now() + 5000;
    while (Date.now() < end2 && !(existsSync(openerLog) && readFileSync(openerLog, "utf8").includes(external))) await sleep(100);
    assert.equal(readFileSync(openerLog, "utf8").trim(), external);
  }
  assert.equal(await wd.s("GET", "/url"), before);
  assert.deepEqual(await wd.s("GET", "/window/handles").then((h) => h.length), 1);
});

test("events: listen, emit, unlisten", async () => {
  const r = await wd.executeAsync(`const done = arguments[arguments.length - 1];
    const ev = window.__DESKTOP__.event;
    const got = [];
    ev.listen("probe://ping", (e) => got.push(e.payload)).then(async (unlisten) => {
      await ev.emit("probe://ping", { n: 1 });
      await new Promise((r) => setTimeout(r, 300));
      await unlisten();
      await ev.emit("probe://ping", { n: 2 });
      await new Promise((r) => setTimeout(r, 300));
      done(got);
    }, (e) => done(String(e)));`);
  assert.deepEqual(r, [{ n: 1 }]);
});

test("toggle, close and a second launch move the window between its three states", async () => {
  const visible = async () => (await invoke("plugin:window|is_visible", { label: "main" })).value;
  const focused = async () => (await invoke("plugin:window|is_focused", { label: "main" })).value;
  const until = async (fn, want) => {
    const end = Date.now() + 5000;
    while (Date.now() < end) {
      if ((await fn()) === want) return;
      await sleep(100);
    }
    assert.equal(await fn(), want);
  };
  await wd.execute(`window.__focusEvents = [];
    const w = window.__DESKTOP__.window.getCurrentWindow();
    w.listen("desktop://focus", (e) => window.__focusEvents.push(e.event));
    w.listen("desktop://blur", (e) => window.__focusEvents.push(e.event));`);
  await invoke("plugin:window|set_focus", { label: "main" });
  await until(focused, true);
  // visible and focused -> hidden
  assert.deepEqual(await invoke("toggle_main_window"), { ok: true, value: null });
  await until(visible, false);
  // hidden -> shown and focused
  assert.deepEqual(await invoke("toggle_main_window"), { ok: true, value: null });
  await until(visible, true);
  await until(focused, true);
  // the close button hides; the window stays
  assert.deepEqual(await invoke("plugin:window|close", { label: "main" }), { ok: true, value: null });
  await until(visible, false);
  assert.deepEqual(await invoke("plugin:window|get_all_windows"), { ok: true, value: ["main"] });
  // a second launch hands over, ends with 0 and brings the same page back
  await wd.execute("window.__keep = 'same page'");
  const second = await runToExit({ ...process.env, ...home.env, DISPLAY: x.display }, 20000);
  assert.equal(second.code, 0, second.stderr);
  await until(visible, true);
  await until(focused, true);
  assert.equal(await wd.execute("return window.__keep"), "same page");
  // focus and blur reached the page as window events
  const events = await wd.execute("return window.__focusEvents");
  assert.ok(events.includes("desktop://focus") && events.includes("desktop://blur"), JSON.stringify(events));
});

test("the page trusts exactly the configured certificate for its host", async () => {
  const fetchText = (port) => wd.executeAsync(`const done = arguments[arguments.length - 1];
    fetch("https://localhost:" + arguments[0] + "/ping").then((r) => r.text()).then(done, (e) => done("failed: " + e));`,
    [port]);
  assert.equal(await fetchText(trusted.port), "pong trusted");
  assert.match(await fetchText(untrusted.port), /^failed: /);
});

test("a frame inside the page cannot reach the bridge on its own", async () => {
  const before = traced().length;
  const r = await wd.executeAsync(`const done = arguments[arguments.length - 1];
    const f = document.createElement("iframe");
    f.srcdoc = "<script>try { window.webkit.messageHandlers.desktop.postMessage(JSON.stringify(" +
      "{ id: 1, cmd: 'plugin:app|name', args: {} })); parent.__framePosted = 'posted'; }" +
      " catch (e) { parent.__framePosted = 'no handler'; }<\\/script>";
    f.onload = () => setTimeout(() => done({ posted: window.__framePosted, desktop: typeof f.contentWindow.__DESKTOP__ }), 500);
    document.body.appendChild(f);`);
  assert.equal(r.desktop, "undefined", "the global scripts run in the top frame only");
  assert.ok(["posted", "no handler"].includes(r.posted), JSON.stringify(r));
  await sleep(300);
  assert.equal(traced().length, before, "nothing from the frame was admitted");
});

test("the web view keeps its data in a folder under the application's data folder", async () => {
  await wd.execute("localStorage.setItem('qw-probe', 'kept')");
  const dir = path.join(home.env.XDG_DATA_HOME, "app.quendelworth.notes", "webview");
  const end = Date.now() + 10000;
  while (Date.now() < end && !existsSync(dir)) await sleep(200);
  assert.ok(existsSync(dir), dir);
});

test("resources|close releases a store and a file handle that the page opened", async () => {
  const r = await wd.executeAsync(`const done = arguments[arguments.length - 1];
    const D = window.__DESKTOP__;
    const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
    (async () => {
      const store = await D.store.load("close-probe.json");
      const file = await D.fs.create("close-probe.txt", { baseDir: D.path.BaseDirectory.Download });
      const handles = [
        ["store", store, () => store.get("x")],
        ["fs", file, () => file.write(new TextEncoder().encode("x"))],
      ];
      const out = {};
      for (const [name, handle, use] of handles) {
        const before = await settle(use());
        const closed = await settle(D.core.invoke("plugin:resources|close", { rid: handle.rid }));
        out[name] = { before: before.ok, closed, after: await settle(use()) };
      }
      out.direct = await settle(D.core.invoke("plugin:store|resource_close", { rid: store.rid }));
      return out;
    })().then(done, (e) => done(String(e)));`);
  assert.equal(typeof r, "object", String(r));
  assert.deepEqual(r.store, { before: true, closed: { ok: true, value: null },
    after: { ok: false, error: "the store is closed or was never loaded; load it first" } });
  assert.deepEqual(r.fs, { before: true, closed: { ok: true, value: null },
    after: { ok: false, error: "the file handle is closed or unknown" } });
  assert.deepEqual(r.direct, { ok: false, error: "Command plugin:store|resource_close not allowed by ACL" });
});

test("menus: the page builds a menu, shows it as the window's menu bar and closes its items", async () => {
  const r = await wd.executeAsync(`const done = arguments[arguments.length - 1];
    const { Menu, Submenu, MenuItem, CheckMenuItem, PredefinedMenuItem } = window.__DESKTOP__.menu;
    const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
    (async () => {
      const height = window.innerHeight;
      const open = await MenuItem.new({ id: "open", text: "Open", accelerator: "CmdOrCtrl+O" });
      const wrap = await CheckMenuItem.new({ id: "wrap", text: "Wrap", checked: true });
      const file = await Submenu.new({ text: "File", items: [open, await PredefinedMenuItem.new({ item: "Separator" }), wrap] });
      const menu = await Menu.new({ items: [file] });
      await wrap.setChecked(false);
      await open.setText("Open…");
      const items = (await file.items()).map((i) => [i.constructor.name, i.id]);
      const got = await file.get("wrap");
      const previous = await menu.setAsWindowMenu();
      await new Promise((r) => setTimeout(r, 500));
      const out = { items, got: [got.constructor.name, got.id], checked: await wrap.isChecked(), text: await open.text(),
        previous, shrank: window.innerHeight < height, again: (await menu.setAsWindowMenu()).rid === menu.rid };
      await open.close();
      out.closed = await settle(open.text());
      out.removed = (await file.removeAt(0));
      return out;
    })().then(done, (e) => done(String(e)));`);
  assert.equal(typeof r, "object", String(r));
  assert.deepEqual(r.items, [["MenuItem", "open"], ["PredefinedMenuItem", r.items[1][1]], ["CheckMenuItem", "wrap"]]);
  assert.deepEqual(r.got, ["CheckMenuItem", "wrap"]);
  assert.equal(r.checked, false);
  assert.equal(r.text, "Open…");
  assert.equal(r.previous, null);
  assert.equal(r.shrank, true, "the menu bar takes its place above the page");
  assert.equal(r.again, true, "the second call answers the menu set before");
  assert.equal(r.closed.ok, false);
  assert.match(r.closed.error, /is closed or was never created/);
  assert.equal(r.removed.id, "open", "a closed item stays in the menu that holds it");
});

test("a click on an item of a popup menu reaches the item's action; a check item flips", async () => {
  await wd.executeAsync(`const done = arguments[arguments.length - 1];
    const { Menu, MenuItem, CheckMenuItem } = window.__DESKTOP__.menu;
    window.__menuClicks = [];
    (async () => {
      const first = await MenuItem.new({ id: "first", text: "First", action: (id) => window.__menuClicks.push(id) });
      window.__second = await CheckMenuItem.new({ id: "second", text: "Second",
        action: (id) => window.__menuClicks.push(id) });
      window.__popup = await Menu.new({ items: [first, window.__second] });
    })().then(() => done(null), (e) => done(String(e)));`);
  const [id] = windowsNamed(x.display, TITLE);
  const win = windowGeometry(x.display, id);
  const clickItem = async (row) => {
    const r = await wd.executeAsync(`const done = arguments[arguments.length - 1];
      window.__popup.popup(new window.__DESKTOP__.dpi.LogicalPosition(100, 100)).then(() => done("shown"), (e) => done(String(e)));`);
    assert.equal(r, "shown");
    await sleep(400);
    // Rows of a GTK menu are about 25 pixels high below a few pixels of padding.
    xdotool(x.display, ["mousemove", win.x + 140, win.y + 100 + 16 + 25 * row, "click", 1]);
    await sleep(400);
  };
  await clickItem(0);
  await clickItem(1);
  const r = await wd.executeAsync(`const done = arguments[arguments.length - 1];
    window.__second.isChecked().then((checked) => done({ clicks: window.__menuClicks, checked }), (e) => done(String(e)));`);
  assert.deepEqual(r, { clicks: ["first", "second"], checked: true });
});

test("link clicks with modifiers: Control or Shift send other origins to the browser, Command never", async () => {
  // Each case: link address, target, modifiers; and whether the opener is called.
  const cases = [
    { href: "https://example.org/ctrl", target: "", mods: { ctrlKey: true }, opens: true },
    { href: "https://example.org/shift", target: "", mods: { shiftKey: true }, opens: true },
    { href: "mailto:someone@example.org", target: "", mods: { ctrlKey: true }, opens: true },
    { href: "https://example.org/plain", target: "", mods: {}, opens: false },
    { href: "https://example.org/meta", target: "_blank", mods: { metaKey: true }, opens: false },
    { href: "https://example.org/meta-ctrl", target: "", mods: { metaKey: true, ctrlKey: true }, opens: false },
    { href: "https://example.org/alt", target: "_blank", mods: { altKey: true }, opens: false },
    { href: "https://example.org/middle", target: "_blank", mods: {}, button: 1, opens: false },
    { href: "/same-origin-ctrl", target: "", mods: { ctrlKey: true }, opens: false },
    { href: "/same-origin-blank", target: "_blank", mods: {}, opens: false },
    { href: "ftp://example.org/file", target: "_blank", mods: {}, opens: false },
    { href: "file:///etc/hostname", target: "", mods: { shiftKey: true }, opens: false },
  ];
  const before = traced().filter((c) => c.cmd === "plugin:opener|open_url").length;
  const url = await wd.s("GET", "/url");
  // What the page's own last listener sees: whether the click was already cancelled. It then
  // cancels the click itself, so no case navigates whatever the link script decided.
  const cancelled = await wd.execute(`
    return arguments[0].map((c) => {
      const a = document.createElement("a");
      a.href = c.href;
      if (c.target) a.target = c.target;
      const span = document.createElement("span");
      a.appendChild(span);
      document.body.appendChild(a);
      let seen = null;
      const last = (e) => { seen = e.defaultPrevented; e.preventDefault(); };
      window.addEventListener("click", last);
      span.dispatchEvent(new MouseEvent("click",
        Object.assign({ bubbles: true, cancelable: true, button: c.button || 0 }, c.mods)));
      window.removeEventListener("click", last);
      a.remove();
      return seen;
    });`, [cases]);
  await sleep(500);
  const opened = traced().filter((c) => c.cmd === "plugin:opener|open_url").slice(before).map((c) => c.url);
  assert.deepEqual(opened, cases.filter((c) => c.opens).map((c) => new URL(c.href).toString()));
  cases.forEach((c, i) => assert.equal(cancelled[i], c.opens, c.href));
  assert.equal(await wd.s("GET", "/url"), url);
});
