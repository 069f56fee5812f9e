// Loads http.js into a fake page whose shell answers like the plug-in, and checks the Response.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const source = readFileSync(new URL("../http.js", import.meta.url), "utf8");
const b64 = (s) => Buffer.from(s).toString("base64");

function page({ status = 200, chunks = ["hel", "lo"], sendError } = {}) {
  const calls = [];
  let left = [...chunks];
  const D = {
    core: {
      invoke: async (cmd, args) => {
        calls.push([cmd, args]);
        switch (cmd) {
          case "plugin:http|fetch": return 7;
          case "plugin:http|fetch_send":
            if (sendError) throw sendError;
            return { status, statusText: "Fine", headers: [["content-type", "text/plain"], ["x-a", "1"]], url: "https://h.test/final", rid: 7 };
          case "plugin:http|fetch_read_body":
            return left.length ? { data: b64(left.shift()), done: false } : { data: "", done: true };
          default: return null;
        }
      },
    },
  };
  new Function("window", source)({ __DESKTOP__: D });
  return { D, calls };
}

test("answers a real Response whose body streams from the shell", async () => {
  const { D, calls } = page();
  const res = await D.http.fetch("https://h.test/start", { method: "POST", body: "abc", headers: { "X-Test": "yes" } });
  assert.ok(res instanceof Response);
  assert.equal(res.status, 200);
  assert.equal(res.statusText, "Fine");
  assert.equal(res.url, "https://h.test/final");
  assert.equal(res.headers.get("x-a"), "1");
  assert.equal(await res.text(), "hello");
  const cfg = calls[0][1].clientConfig;
  assert.equal(calls[0][0], "plugin:http|fetch");
  assert.equal(cfg.method, "POST");
  assert.equal(cfg.url, "https://h.test/start");
  assert.equal(cfg.data, b64("abc"));
  assert.deepEqual(Object.fromEntries(cfg.headers), { "content-type": "text/plain;charset=UTF-8", "x-test": "yes" });
  assert.deepEqual(calls.slice(1).map((c) => c[0]), ["plugin:http|fetch_send", "plugin:http|fetch_read_body",
    "plugin:http|fetch_read_body", "plugin:http|fetch_read_body"]);
});

test("a body-less status frees the request and a GET sends no data", async () => {
  const { D, calls } = page({ status: 204 });
  const res = await D.http.fetch("https://h.test/x");
  assert.equal(res.body, null);
  assert.equal(calls[0][1].clientConfig.data, null);
  assert.deepEqual(calls.map((c) => c[0]), ["plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_cancel"]);
});

test("failures reject like fetch does", async () => {
  const { D } = page({ sendError: "URL not allowed by the HTTP scope: http://x/" });
  await assert.rejects(D.http.fetch("https://h.test/"), (e) => e instanceof TypeError && /not allowed/.test(e.message));
  const aborted = new AbortController();
  aborted.abort();
  await assert.rejects(page().D.http.fetch("https://h.test/", { signal: aborted.signal }), { name: "AbortError" });
});
