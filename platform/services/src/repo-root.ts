import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

/**
 * The checkout this code runs from: the first folder above this module that holds the local cloud's
 * package. Found by looking, not by a fixed depth, because the built cloud splits its modules into
 * chunks at other depths than the sources.
 */
export const repoRoot = (() => {
  const start = path.dirname(fileURLToPath(import.meta.url));
  for (let dir = start; ; dir = path.dirname(dir)) {
    if (fs.existsSync(path.join(dir, "platform", "services", "package.json"))) return dir;
    if (path.dirname(dir) === dir) return path.resolve(start, "../../..");
  }
})();
