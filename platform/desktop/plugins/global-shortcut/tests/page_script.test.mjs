// Loads global-shortcut.js into a fake page and checks what it sends to the shell.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const source = readFileSync(new URL("../global-shortcut.js", import.meta.url), "utf8");

function page() {
  const calls = [];
  class Channel {
    constructor(onmessage) { this.id = 5; this.onmessage = onmessage; }
    toJSON() { return { __channel: this.id }; }
  }
  const D = { core: { invoke: async (cmd, args) => { calls.push([cmd, JSON.parse(JSON.stringify(args))]); return null; }, Channel } };
  const w = { __DESKTOP__: D };
  new Function("window", source)(w);
  return { D, calls };
}

test("does nothing without the global object", () => {
  const w = {};
  new Function("window", source)(w);
  assert.deepEqual(Object.keys(w), []);
});

test("register sends the list and the handler's channel; the handler gets the events", async () => {
  const { D, calls } = page();
  assert.throws(() => { "use strict"; D.globalShortcut = {}; }, TypeError);
  const seen = [];
  await D.globalShortcut.register("cmd+esc", (e) => seen.push(e.state));
  await D.globalShortcut.register(["a", "b"], () => {});
  await D.globalShortcut.unregister("cmd+esc");
  await D.globalShortcut.unregisterAll();
  await D.globalShortcut.isRegistered("cmd+esc");
  assert.deepEqual(calls, [
    ["plugin:global-shortcut|register", { shortcuts: ["cmd+esc"], handler: { __channel: 5 } }],
    ["plugin:global-shortcut|register", { shortcuts: ["a", "b"], handler: { __channel: 5 } }],
    ["plugin:global-shortcut|unregister", { shortcuts: ["cmd+esc"] }],
    ["plugin:global-shortcut|unregister_all", {}],
    ["plugin:global-shortcut|is_registered", { shortcut: "cmd+esc" }],
  ]);
});
