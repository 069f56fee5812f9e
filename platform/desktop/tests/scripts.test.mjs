// The framework's page scripts in a fake page: each does nothing without the global object, and
// with it attaches what it should; the link script sends other origins' links to the opener; the
// mock facility answers commands in place of the native side.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const read = (name) => readFileSync(new URL(`../scripts/${name}.js`, import.meta.url), "utf8");
const run = (name, window) => new Function("window", read(name))(window);

// A window with the bridge's post channel recording what it is handed.
function fakeWindow() {
  const posted = [];
  const listeners = {};
  const w = {
    __DESKTOP_IPC__: { post: (m) => posted.push(m) },
    __DESKTOP_INIT__: { windowLabel: "main", os: {}, plugins: {} },
    location: { href: "app://localhost/", protocol: "app:", host: "localhost" },
    addEventListener: (type, fn) => (listeners[type] ||= []).push(fn),
    performance: { mark() {} },
  };
  return { w, posted, listeners };
}

test("without the global object no script defines anything", () => {
  for (const name of ["dialog", "updater", "link_opener"]) {
    const { w, listeners } = fakeWindow();
    const before = Object.keys(w);
    run(name, w);
    assert.deepEqual(Object.keys(w), before, name);
    assert.deepEqual(listeners, {}, name);
  }
});

test("the core script makes a read-only global object; dialog and updater attach their namespaces", () => {
  const { w, posted } = fakeWindow();
  run("core", w);
  const d = w.__DESKTOP__;
  assert.equal(typeof d.core.invoke, "function");
  assert.equal(Object.getOwnPropertyDescriptor(w, "__DESKTOP__")?.writable ?? false, false);
  run("dialog", w);
  run("updater", w);
  for (const ns of ["dialog", "updater"]) {
    assert.ok(d[ns], ns);
    assert.equal(Object.getOwnPropertyDescriptor(d, ns).writable, false, ns);
  }
  d.dialog.message("hi");
  assert.deepEqual(posted.map((m) => m.cmd), ["plugin:dialog|message"]);
});

test("the link script sends a _blank link to another origin to the opener and leaves others", () => {
  const { w, posted, listeners } = fakeWindow();
  run("core", w);
  run("link_opener", w);
  const click = (href, target, mods = {}) => {
    let prevented = false;
    const link = { href, target };
    const e = { defaultPrevented: false, button: 0, ...mods, target: { closest: () => link },
      preventDefault: () => (prevented = true) };
    for (const fn of listeners.click) fn(e);
    return prevented;
  };
  assert.equal(click("https://example.org/x", "_blank"), true);
  assert.equal(click("https://example.org/y", "", { ctrlKey: true }), true);
  assert.equal(click("app://localhost/same", "_blank"), false);
  assert.equal(click("ftp://example.org/f", "_blank"), false);
  assert.equal(click("https://example.org/meta", "_blank", { metaKey: true }), false);
  assert.deepEqual(posted.map((m) => [m.cmd, m.args.url]), [
    ["plugin:opener|open_url", "https://example.org/x"],
    ["plugin:opener|open_url", "https://example.org/y"],
  ]);
});

test("with a mock handler commands are answered by it instead of the bridge, as the bridge would answer", async () => {
  const { w, posted } = fakeWindow();
  run("core", w);
  const { core, mocks } = w.__DESKTOP__;
  const seen = [];
  mocks.mockIPC((cmd, args) => {
    seen.push([cmd, args]);
    if (cmd === "fails") throw new Error("it failed");
    if (cmd === "fails-with-text") throw "plain text";
    return cmd === "nothing" ? undefined : { echo: args };
  });
  assert.equal(mocks.isMocked(), true);
  const channel = new core.Channel(() => {});
  assert.deepEqual(await core.invoke("echo", { handler: channel, n: 1 }), { echo: { handler: { __channel: channel.id }, n: 1 } });
  assert.equal(await core.invoke("nothing"), null);
  for (const [cmd, text] of [["fails", "it failed"], ["fails-with-text", "plain text"]])
    await assert.rejects(core.invoke(cmd), (e) => e === text, cmd);
  assert.deepEqual(seen[1], ["nothing", {}]);
  assert.deepEqual(posted, []);

  mocks.clearMocks();
  assert.equal(mocks.isMocked(), false);
  void core.invoke("plugin:app|version");
  assert.deepEqual(posted.map((m) => m.cmd), ["plugin:app|version"]);
});
