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

export default defineConfig({
  plugins: [
    // Generates src/routeTree.gen.ts from src/routes; route components load on first use.
    tanstackRouter({ target: "react", autoCodeSplitting: true, quoteStyle: "double", semicolons: true }),
    react(),
    tailwindcss(),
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
    },
  },
});
