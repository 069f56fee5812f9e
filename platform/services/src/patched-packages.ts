import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { repoRoot } from "./repo-root.ts";

const patchesDir = path.join(repoRoot, "patches");

type PatchedFile = { file: string; added: string[] };
type Patch = { patch: string; name: string; version: string; files: PatchedFile[] };

/** Reads a patch: its package and version from the file name, and each file's added lines. */
export function readPatch(file: string): Patch {
  const base = path.basename(file, ".patch");
  const plus = base.lastIndexOf("+");
  const name = base.slice(0, plus).replace("+", "/");
  const version = base.slice(plus + 1);
  const files: PatchedFile[] = [];
  const prefix = `b/node_modules/${name}/`;
  for (const line of fs.readFileSync(file, "utf8").split("\n")) {
    if (line.startsWith("+++ ")) {
      const target = line.slice(4).trim();
      files.push({ file: target.startsWith(prefix) ? target.slice(prefix.length) : target, added: [] });
    } else if (line.startsWith("+") && files.length > 0) {
      const text = line.slice(1).trim();
      if (text) files.at(-1)!.added.push(text);
    }
  }
  return { patch: path.basename(file), name, version, files };
}

/** The folder of the package that this process loads under `name`. */
function loadedPackageDir(name: string): string | null {
  let entry: string;
  try {
    entry = createRequire(import.meta.url).resolve(name);
  } catch {
    return null;
  }
  for (let dir = path.dirname(entry); dir !== path.dirname(dir); dir = path.dirname(dir)) {
    const manifest = path.join(dir, "package.json");
    if (fs.existsSync(manifest) && JSON.parse(fs.readFileSync(manifest, "utf8")).name === name) return dir;
  }
  return null;
}

/** What is wrong with the loaded copy of a patched package, or null when the patch is in it. */
export function patchProblem(patch: Patch, packageDir: string | null): string | null {
  if (!packageDir) return `${patch.name} is not installed`;
  const { version } = JSON.parse(fs.readFileSync(path.join(packageDir, "package.json"), "utf8"));
  if (version !== patch.version) return `${patch.name} ${version} is installed, but ${patch.patch} fits ${patch.version}`;
  for (const { file, added } of patch.files) {
    const installed = path.join(packageDir, file);
    const text = fs.existsSync(installed) ? fs.readFileSync(installed, "utf8") : "";
    const lines = new Set(text.split("\n").map((line) => line.trim()));
    if (added.some((line) => !lines.has(line))) return `${patch.name}'s ${file} (in ${packageDir}) lacks the changes of ${patch.patch}`;
  }
  return null;
}

/**
 * Refuses to go on when a package we patch is loaded without its patch: peers
 * running the unpatched sync library would order edits differently, silently.
 */
export function requirePatchedPackages(dir = patchesDir) {
  if (!fs.existsSync(dir)) return;
  const problems = fs
    .readdirSync(dir)
    .filter((file) => file.endsWith(".patch"))
    .map((file) => readPatch(path.join(dir, file)))
    .map((patch) => patchProblem(patch, loadedPackageDir(patch.name)))
    .filter((problem): problem is string => problem !== null);
  if (problems.length > 0) {
    throw new Error(
      `The local cloud cannot start: ${problems.join("; ")}. ` +
        "Run `npx patch-package` in the repository (or `npm ci`) and look at its output.",
    );
  }
}
