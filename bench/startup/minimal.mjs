// Compiles the minimal WebKitGTK program (minimal.c) that the benchmarks measure the product against.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const SOURCE = path.join(path.dirname(fileURLToPath(import.meta.url)), "minimal.c");

/** Builds the program into `dir` and returns its path. */
export function buildMinimal(dir) {
  mkdirSync(dir, { recursive: true });
  const out = path.join(dir, "minimal");
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1", "gtk+-3.0"]).toString().trim().split(/\s+/);
  execFileSync("cc", ["-O2", "-o", out, SOURCE, ...flags], { stdio: "inherit" });
  return out;
}
