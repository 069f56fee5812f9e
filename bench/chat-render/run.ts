// The chat pane's render updates in Debian's Chromium: a 5,000-word answer streamed in writes
// 50 ms apart. Prints the p95 and median time from a write to React's commit, beside the same
// text drawn from plain React state (the baseline, same page), and the message parts drawn again per write.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { chromium } from "playwright-core";
import { build } from "vite";
import { serveStatic } from "../../e2e/lib/browser";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");
const values: Record<string, string> = {
  QW_ENVIRONMENT: "prod",
  QW_CLERK_PUBLISHABLE_KEY: "pk_bench",
  QW_POSTHOG_API_KEY: "phc_bench",
  QW_SENTRY_DSN: "https://0123456789abcdef0123456789abcdef@127.0.0.1/42",
  QW_JAZZ_HOST: "wss://127.0.0.1/?key=bench@quendelworth.io",
};

// A stand-in for the developer-tools hook, installed before React starts: React hands it every commit.
const HOOK = `window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
  supportsFiber: true, renderers: new Map(), isDisabled: false,
  inject() { return 1; }, checkDCE() {}, onCommitFiberUnmount() {}, onPostCommitFiberRoot() {},
  onCommitFiberRoot(_id, root) { this.onCommit && this.onCommit(root); },
};`;

const out = mkdtempSync(join(tmpdir(), "chat-render-bench-"));
try {
  await build({
    configFile: false,
    root: here,
    logLevel: "error",
    plugins: [react(), tailwindcss()],
    resolve: { alias: { "@": join(repo, "src") } },
    define: Object.fromEntries(Object.entries(values).map(([k, v]) => [`import.meta.env.${k}`, JSON.stringify(v)])),
    build: { outDir: out, emptyOutDir: true },
  });
  const server = await serveStatic(out);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run"],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 420, height: 900 } });
    await page.addInitScript(HOOK);
    await page.goto(`${server.url}/index.html`);
    const handle = await page.waitForFunction(() => (window as { __FIGURES__?: unknown }).__FIGURES__, undefined, { timeout: 300_000 });
    const f = (await handle.jsonValue()) as {
      error?: string;
      writes: number;
      words: number;
      chat: { p95: number; median: number };
      baseline: { p95: number; median: number };
      parts: { max: number; median: number; total: number };
    };
    if (f.error) throw new Error(f.error);
    const ms = (v: number) => `${v.toFixed(2)} ms`;
    console.log(`chat render updates (Chromium, ${f.words} words in ${f.writes} writes 50 ms apart)`);
    console.log(`  write to commit, chat pane:      p95 ${ms(f.chat.p95)}, median ${ms(f.chat.median)}`);
    console.log(`  baseline, one Markdown in state: p95 ${ms(f.baseline.p95)}, median ${ms(f.baseline.median)}`);
    console.log(`  ratio to baseline:               p95 ${(f.chat.p95 / f.baseline.p95).toFixed(2)}x, median ${(f.chat.median / f.baseline.median).toFixed(2)}x`);
    console.log(`  text parts drawn again per write: median ${f.parts.median}, most ${f.parts.max} (6 other text parts on screen)`);
    if (f.chat.p95 > 16) console.log("  p95 is above the 16 ms goal");
  } finally {
    await browser.close();
    await server.close();
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
