// Compiles the local cloud's command to plain JavaScript (dist-js/cli.js), so it starts without a
// TypeScript loader. The in-house packages (TypeScript sources) are bundled in; every other package
// stays an import of node_modules. `--if-stale` builds only when a source is newer than the output.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const outfile = path.join(root, "dist-js/cli.js");
const inputsFile = path.join(root, "dist-js/inputs.json");

function upToDate() {
  try {
    const built = fs.statSync(outfile).mtimeMs;
    const inputs = JSON.parse(fs.readFileSync(inputsFile, "utf8"));
    return inputs.every((file) => fs.statSync(path.resolve(root, file)).mtimeMs <= built);
  } catch {
    return false; // no output yet, or an input is gone
  }
}

if (!(process.argv.includes("--if-stale") && upToDate())) {
  const { build } = await import("esbuild");
  const installedPackagesExternal = {
    name: "installed-packages-external",
    setup(b) {
      b.onResolve({ filter: /^[^./]/ }, (args) => (args.path.startsWith("@quendelworth/") ? undefined : { external: true }));
    },
  };
  const result = await build({
    entryPoints: [path.join(root, "src/cli.ts")],
    outfile,
    bundle: true,
    platform: "node",
    format: "esm",
    target: "node20",
    sourcemap: true,
    metafile: true,
    absWorkingDir: root,
    logLevel: "warning",
    plugins: [installedPackagesExternal],
  });
  const inputs = Object.keys(result.metafile.inputs).filter((file) => !file.includes("node_modules/"));
  fs.writeFileSync(inputsFile, JSON.stringify(inputs.concat("package.json", "scripts/build.mjs")));
}
