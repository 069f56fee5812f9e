import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { patchProblem, readPatch, requirePatchedPackages } from "../src/patched-packages.ts";

const tmp = () => fs.mkdtempSync(path.join(os.tmpdir(), "qw-patched-"));

const PATCH = `diff --git a/node_modules/demo/dist/list.js b/node_modules/demo/dist/list.js
--- a/node_modules/demo/dist/list.js
+++ b/node_modules/demo/dist/list.js
@@ -1,3 +1,3 @@
 export function order(a, b) {
-  return arrival(a, b);
+  return bySession(a, b);
 }
`;

/** A package folder holding `list.js` with the given body, at `version`. */
function installed(version: string, body: string) {
  const dir = tmp();
  fs.mkdirSync(path.join(dir, "dist"));
  fs.writeFileSync(path.join(dir, "package.json"), JSON.stringify({ name: "demo", version }));
  fs.writeFileSync(path.join(dir, "dist", "list.js"), `export function order(a, b) {\n${body}\n}\n`);
  return dir;
}

describe("patched packages", () => {
  const patchFile = path.join(tmp(), "demo+1.2.3.patch");
  fs.writeFileSync(patchFile, PATCH);
  const patch = readPatch(patchFile);

  it.each([
    { name: "the patched copy", dir: () => installed("1.2.3", "  return bySession(a, b);"), problem: null },
    { name: "an unpatched copy", dir: () => installed("1.2.3", "  return arrival(a, b);"), problem: "demo's dist/list.js" },
    { name: "another version", dir: () => installed("1.2.4", "  return bySession(a, b);"), problem: "demo 1.2.4 is installed, but demo+1.2.3.patch fits 1.2.3" },
    { name: "no copy at all", dir: () => null, problem: "demo is not installed" },
  ])("$name", ({ dir, problem }) => {
    const found = patchProblem(patch, dir());
    if (problem === null) expect(found).toBeNull();
    else expect(found).toContain(problem);
  });

  it("lets the local cloud start only with every patch in the loaded packages", () => {
    expect(() => requirePatchedPackages()).not.toThrow();
    const stale = tmp();
    fs.writeFileSync(path.join(stale, "demo+1.2.3.patch"), PATCH);
    expect(() => requirePatchedPackages(stale)).toThrow(/cannot start: demo is not installed.*npx patch-package/);
  });
});
