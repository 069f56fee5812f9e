// Loads fs.js into a fake page and checks what it sends to the shell.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const here = new URL(".", import.meta.url);
const source = readFileSync(new URL("../fs.js", here), "utf8");

function page(answer = () => null) {
  const calls = [];
  const D = { core: { invoke: async (cmd, args) => { calls.push([cmd, args]); return answer(cmd, args); }, Channel: class {} } };
  new Function("window", source)({ __DESKTOP__: D });
  return { D, calls };
}

test("does nothing without the global object", () => {
  const w = {};
  new Function("window", source)(w);
  assert.deepEqual(Object.keys(w), []);
});

test("attaches a read-only namespace whose base folders match the shell's numbers", () => {
  const { D } = page();
  assert.throws(() => { "use strict"; D.fs = {}; }, TypeError);
  assert.ok(Object.isFrozen(D.fs));
  const header = readFileSync(new URL("../resolve.h", here), "utf8");
  const list = header.match(/kBaseDirNames\[\] = \{([^}]*)\}/)[1].match(/"([^"]*)"/g).map((s) => s.slice(1, -1));
  const kDownload = Number(header.match(/kDownload = (\d+)/)[1]);
  assert.equal(D.fs.BaseDirectory.Download, kDownload);
  list.forEach((name, i) => { if (name) assert.equal(D.fs.BaseDirectory[name], i, name); });
  assert.equal(Object.keys(D.fs.BaseDirectory).length, list.length - 1);
  // The core script's path.BaseDirectory must agree, since pages pass either one.
  const core = new URL("../../../scripts/core.js", here);
  let coreText = "";
  try { coreText = readFileSync(core, "utf8"); } catch { return; }
  const literal = coreText.match(/BaseDirectory = ns\(\{([^}]*)\}/);
  assert.ok(literal, "core.js has no BaseDirectory table");
  const coreDirs = Object.fromEntries([...literal[1].matchAll(/(\w+): (\d+)/g)].map((m) => [m[1], Number(m[2])]));
  assert.deepEqual(coreDirs, { ...D.fs.BaseDirectory });
});

test("writing functions send the granted commands with base64 bytes", async () => {
  const { D, calls } = page((cmd) => (cmd === "plugin:fs|create" ? 41 : null));
  const Download = D.fs.BaseDirectory.Download;
  await D.fs.writeFile("note.md", new TextEncoder().encode("hi"), { baseDir: Download });
  await D.fs.writeTextFile("t.txt", "text", { baseDir: Download });
  const h = await D.fs.create("h.bin", { baseDir: Download });
  await h.write(new Uint8Array([0, 255]));
  await h.truncate(1);
  await h.close();
  await D.fs.rename("a", "b", { oldPathBaseDir: Download, newPathBaseDir: Download });
  assert.deepEqual(calls, [
    ["plugin:fs|write_file", { path: "note.md", data: "aGk=", options: { baseDir: Download } }],
    ["plugin:fs|write_text_file", { path: "t.txt", data: "text", options: { baseDir: Download } }],
    ["plugin:fs|create", { path: "h.bin", options: { baseDir: Download } }],
    ["plugin:fs|write", { rid: 41, data: "AP8=" }],
    ["plugin:fs|ftruncate", { rid: 41, len: 1 }],
    ["plugin:resources|close", { rid: 41 }],
    ["plugin:fs|rename", { oldPath: "a", newPath: "b", options: { oldPathBaseDir: Download, newPathBaseDir: Download } }],
  ]);
  await assert.rejects(D.fs.writeFile("x", "not bytes"), TypeError);
});

test("reading functions reach the shell under their own names", async () => {
  const { D, calls } = page();
  await D.fs.readFile("x");
  await D.fs.readDir("d");
  assert.deepEqual(calls.map((c) => c[0]), ["plugin:fs|read_file", "plugin:fs|read_dir"]);
});
