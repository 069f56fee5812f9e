// Loads os.js into a fake page: values come from the data handed at load.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const source = readFileSync(new URL("../os.js", import.meta.url), "utf8");

test("reads the values handed at load and asks the shell only for host name and locale", async () => {
  const calls = [];
  const D = { core: { invoke: async (cmd) => { calls.push(cmd); throw "Command " + cmd + " not allowed by ACL"; } } };
  const init = { plugins: { os: { type: "linux", family: "unix", arch: "x86_64", version: "6.1.0", platform: "linux", eol: "\n", exe_extension: "" } } };
  new Function("window", source)({ __DESKTOP__: D, __DESKTOP_INIT__: init });
  assert.equal(D.os.type(), "linux");
  assert.equal(D.os.arch(), "x86_64");
  assert.equal(D.os.exeExtension(), "");
  assert.equal(D.os.eol(), "\n");
  assert.equal(D.os.version(), "6.1.0");
  await assert.rejects(D.os.hostname(), /not allowed by ACL/);
  await assert.rejects(D.os.locale(), /not allowed by ACL/);
  assert.deepEqual(calls, ["plugin:os|hostname", "plugin:os|locale"]);
});

test("does nothing without the global object", () => {
  const w = {};
  new Function("window", source)(w);
  assert.deepEqual(Object.keys(w), []);
});
