// Compiles the local cloud's command to one plain JavaScript file (dist-js/cli.js), so it starts
// without a TypeScript loader and without resolving hundreds of package files: the in-house packages
// and the installed pure-JavaScript packages are bundled in; native add-ons stay requires of
// node_modules. Parts needed only later (the backend's procedures with the record schemas and the
// sync worker library, the assistant's model library, the certificate maker) are chunks of their own,
// loaded when first used: the start compiles about 0.5 MB (the sync node, the web servers, jose).
// `--if-stale` builds only when a source or the lock file is newer than the output.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const outdir = path.join(root, "dist-js");
const outfile = path.join(outdir, "cli.js");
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

// The native add-ons are CommonJS packages; an ESM import of them goes through Node's CommonJS
// translation (it loads a lexer and scans their sources for export names) on every start. Bundled as a
// `require` (the banner's), they load through the CommonJS loader directly: the same files, the same
// exports object, read by esbuild's usual CommonJS interop.
const ADD_ONS = ["better-sqlite3", "cojson-core-napi"];
const addOnsByRequire = {
  name: "add-ons-by-require",
  setup(build) {
    const filter = new RegExp(`^(${ADD_ONS.join("|")})$`);
    build.onResolve({ filter }, (args) =>
      args.namespace === "add-on" ? { path: args.path, external: true } : { path: args.path, namespace: "add-on" },
    );
    build.onLoad({ filter: /.*/, namespace: "add-on" }, (args) => ({
      contents: `module.exports = require(${JSON.stringify(args.path)});`,
      loader: "js",
    }));
  },
};

if (!(process.argv.includes("--if-stale") && upToDate())) {
  const { build } = await import("esbuild");
  fs.rmSync(path.join(outdir, "chunks"), { recursive: true, force: true });
  const result = await build({
    entryPoints: { cli: path.join(root, "src/cli.ts") },
    outdir,
    chunkNames: "chunks/[name]-[hash]",
    splitting: true,
    // less to compile at start; names stay readable in stack traces
    minifyWhitespace: true,
    minifySyntax: true,
    bundle: true,
    platform: "node",
    format: "esm",
    target: "node20",
    sourcemap: true,
    metafile: true,
    absWorkingDir: root,
    logLevel: "warning",
    // native add-ons, and an image library the media helpers load only when it is installed
    external: [...ADD_ONS, "cojson-core-napi-*", "sharp"],
    plugins: [addOnsByRequire],
    // bundled CommonJS packages still call require for Node's own modules
    banner: { js: 'import { createRequire as __createRequire } from "node:module"; const require = __createRequire(import.meta.url);' },
  });
  const inputs = Object.keys(result.metafile.inputs).filter((file) => !file.includes("node_modules/"));
  fs.writeFileSync(inputsFile, JSON.stringify(inputs.concat("package.json", "scripts/build.mjs", "../../package-lock.json")));
}
