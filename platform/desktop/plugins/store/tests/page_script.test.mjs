// Loads store.js into a fake page and checks what it sends to the shell.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const source = readFileSync(new URL("../store.js", import.meta.url), "utf8");

test("loads a store and maps its answers", async () => {
  const calls = [];
  const answers = {
    "plugin:store|load": 9,
    "plugin:store|get_store": null,
    "plugin:store|get": (a) => (a.key === "k" ? { exists: true, value: { n: 1 } } : { exists: false, value: null }),
  };
  const D = {
    core: {
      invoke: async (cmd, args) => {
        calls.push([cmd, args]);
        const a = answers[cmd];
        return typeof a === "function" ? a(args) : a ?? null;
      },
    },
  };
  new Function("window", source)({ __DESKTOP__: D });
  assert.throws(() => { "use strict"; D.store = 1; }, TypeError);

  const s = await D.store.load("settings.json", { autoSave: false });
  assert.equal(s.rid, 9);
  assert.deepEqual(await s.get("k"), { n: 1 });
  assert.equal(await s.get("missing"), undefined);
  await s.set("u", undefined);
  assert.equal(await D.store.getStore("other.json"), null);
  await s.close();
  assert.deepEqual(calls, [
    ["plugin:store|load", { path: "settings.json", options: { autoSave: false } }],
    ["plugin:store|get", { rid: 9, key: "k" }],
    ["plugin:store|get", { rid: 9, key: "missing" }],
    ["plugin:store|set", { rid: 9, key: "u", value: null }],
    ["plugin:store|get_store", { path: "other.json" }],
    ["plugin:resources|close", { rid: 9 }],
  ]);
});
