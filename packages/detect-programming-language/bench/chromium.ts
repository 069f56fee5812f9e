// Runs the detection figures in Debian's Chromium on a page bundled here.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import { chromium } from "playwright-core";
import { type Figures, report } from "./report";

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), "detect-bench-"));
try {
  await build({ entryPoints: [join(here, "page.ts")], bundle: true, format: "iife", outfile: join(out, "page.js"), logLevel: "error" });
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run"],
  });
  const page = await browser.newPage();
  await page.goto("about:blank");
  await page.addScriptTag({ path: join(out, "page.js") });
  const figures = await page.waitForFunction(() => (window as { __FIGURES__?: string }).__FIGURES__, undefined, { timeout: 300_000 });
  console.log(report("chromium", JSON.parse(String(await figures.jsonValue())) as Figures[]));
  await browser.close();
} finally {
  rmSync(out, { recursive: true, force: true });
}
