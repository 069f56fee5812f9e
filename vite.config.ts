import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { fileURLToPath, URL } from "node:url";
import { parseEnv } from "node:util";
import tailwindcss from "@tailwindcss/vite";
import { tanstackRouter } from "@tanstack/router-plugin/vite";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";

const root = fileURLToPath(new URL(".", import.meta.url));

// Build values come from the env file the local cloud writes (QW_* keys);
// QW_ENV_FILE points at another file. A missing file builds with empty values
// and the app stops at load with the name of the first missing one.
export const BUILD_VALUE_KEYS = [
  "QW_ENVIRONMENT",
  "QW_CLERK_PUBLISHABLE_KEY",
  "QW_POSTHOG_API_KEY",
  "QW_SENTRY_DSN",
  "QW_JAZZ_HOST",
  // Optional deployment settings; empty means the environment's default.
  "QW_VORNAK_URL",
  "QW_WEB_HOST",
  "QW_EDGE_RPC_URL",
  "QW_POSTHOG_UI_HOST",
  "QW_SENTRY_PROJECT_ID",
  "QW_FAVICON_URL",
] as const;

export function readBuildValues(): Record<string, string> {
  const file = process.env.QW_ENV_FILE || resolve(root, ".local-cloud/app.env");
  const parsed = existsSync(file) ? parseEnv(readFileSync(file, "utf8")) : {};
  return Object.fromEntries(BUILD_VALUE_KEYS.map((k) => [k, parsed[k] ?? ""]));
}

function buildValuesDefine(values: Record<string, string>): Record<string, string> {
  return Object.fromEntries(
    Object.entries(values).map(([k, v]) => [`import.meta.env.${k}`, JSON.stringify(v)]),
  );
}

// The host page preloads the syntax-highlighting module the note editor uses.
const HIGHLIGHTER_CHUNK = "lowlight";
function preloadHighlighter(): Plugin {
  return {
    name: "qw-preload-highlighter",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const chunk = Object.values(ctx.bundle ?? {}).find(
          (c) => c.type === "chunk" && c.name === HIGHLIGHTER_CHUNK,
        );
        if (!chunk) throw new Error(`highlighter chunk "${HIGHLIGHTER_CHUNK}" missing from the bundle`);
        return [
          { tag: "link", attrs: { rel: "modulepreload", crossorigin: true, href: `/${chunk.fileName}` }, injectTo: "head" },
        ];
      },
    },
  };
}

// The schema library's namespace carries every message locale; the app speaks English only, so its
// locale list resolves to the English messages alone.
const SCHEMA_LOCALES = "\0qw-schema-locales:";
export function englishSchemaMessages(): Plugin {
  return {
    name: "qw-english-schema-messages",
    enforce: "pre",
    resolveId(source, importer) {
      if (source !== "../locales/index.js" || !importer) return null;
      if (!/[\\/]zod[\\/]v4[\\/](classic|mini|core)[\\/][^\\/]+\.js$/.test(importer)) return null;
      return SCHEMA_LOCALES + resolve(importer, "../../locales/en.js");
    },
    load(id) {
      if (!id.startsWith(SCHEMA_LOCALES)) return null;
      return `export { default as en } from ${JSON.stringify(id.slice(SCHEMA_LOCALES.length))};`;
    },
  };
}

// The sync core's WebAssembly ships inlined as a base64 data URL in a script (about 600 KB to parse
// and decode on every start); the page fetches it as the binary file instead. Its loader fetches
// whatever address it is given, so the address of the emitted file takes the data URL's place.
const SYNC_WASM = "\0qw-sync-core-wasm";
export function syncCoreWasmAsFile(): Plugin {
  return {
    name: "qw-sync-core-wasm-as-file",
    apply: "build",
    enforce: "pre",
    resolveId(source, importer) {
      if (source !== "./public/cojson_core_wasm.wasm.js" || !importer) return null;
      if (!/[\\/]cojson-core-wasm[\\/]index\.js$/.test(importer)) return null;
      return SYNC_WASM + resolve(importer, "../public/cojson_core_wasm.wasm");
    },
    load(id) {
      if (!id.startsWith(SYNC_WASM)) return null;
      return `export { default as data } from ${JSON.stringify(id.slice(SYNC_WASM.length) + "?url")};`;
    },
  };
}

// The web view reads WOFF2: font faces keep that source only, so the other format is not shipped.
export function woff2Only(): Plugin {
  return {
    name: "qw-woff2-only",
    enforce: "pre",
    transform(code, id) {
      if (!/\.css(\?|$)/.test(id) || !/format\((["'])woff\1\)/.test(code)) return null;
      return { code: dropWoffSources(code), map: null };
    },
  };
}

/** A style sheet's font sources without the WOFF ones that follow a WOFF2 source. */
export function dropWoffSources(css: string): string {
  return css.replace(/(format\((["'])woff2\2\))\s*,\s*url\([^)]*\)\s*format\((["'])woff\3\)/g, "$1");
}

export default defineConfig({
  plugins: [
    // Generates src/routeTree.gen.ts from src/routes; route components load on first use.
    tanstackRouter({ target: "react", autoCodeSplitting: true, quoteStyle: "double", semicolons: true }),
    react(),
    tailwindcss(),
    woff2Only(),
    englishSchemaMessages(),
    syncCoreWasmAsFile(),
    preloadHighlighter(),
  ],
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  define: buildValuesDefine(readBuildValues()),
  server: { port: 3003, strictPort: true },
  build: {
    outDir: "dist",
    sourcemap: true,
    emptyOutDir: true,
    rolldownOptions: {
      input: {
        index: resolve(root, "index.html"),
        [HIGHLIGHTER_CHUNK]: resolve(root, "src/lib/lowlight.ts"),
      },
      preserveEntrySignatures: "exports-only",
      // Non-ASCII characters are written as escapes: the web view keeps a script's whole source in
      // memory, as 16-bit characters once it holds one character outside Latin-1.
      output: { charset: "ascii" },
    },
  },
});
