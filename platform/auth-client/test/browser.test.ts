import fs from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { chromium, type Browser, type Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { lastCode, useLocalCloud } from "./helpers.ts";

const cloud = useLocalCloud();
const pageDir = path.join(path.dirname(fileURLToPath(import.meta.url)), "browser-page");
const outDir = fs.mkdtempSync(path.join(os.tmpdir(), "qw-auth-page-"));
let server: http.Server;
let pageUrl: string;
let browser: Browser;

const TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".wasm": "application/wasm",
  ".map": "application/json",
};

beforeAll(async () => {
  await build({
    root: pageDir,
    configFile: false,
    logLevel: "warn",
    plugins: [react()],
    build: { outDir, emptyOutDir: true, target: "es2022", sourcemap: false, chunkSizeWarningLimit: 20_000 },
  });
  server = http.createServer((req, res) => {
    const pathname = new URL(req.url ?? "/", "http://127.0.0.1").pathname;
    const file = path.join(outDir, pathname === "/" ? "index.html" : path.normalize(pathname));
    if (!file.startsWith(outDir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const query = new URLSearchParams({ pk: cloud().endpoints.publishableKey, peer: cloud().endpoints.jazzHost });
  pageUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}/?${query}`;
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      // Trust exactly the local cloud's certificate.
      `--ignore-certificate-errors-spki-list=${cloud().certSpki}`,
    ],
  });
});

afterAll(async () => {
  await browser?.close();
  await new Promise((r) => server?.close(r));
  fs.rmSync(outDir, { recursive: true, force: true });
});

async function signInFresh(email: string) {
  const context = await browser.newContext();
  const page: Page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.goto(pageUrl);
  await page.waitForFunction(() => window.harness && (window.harness.account !== null || window.harness.error !== null), null, { timeout: 30_000 });
  expect(await page.evaluate(() => window.harness.error)).toBeNull();
  const kind = await page.evaluate((e) => window.harness.start(e), email);
  const code = lastCode(cloud(), email);
  await page.evaluate(([k, c]) => window.harness.finish(k as "sign_up" | "sign_in", c!), [kind, code] as const);
  await page.waitForFunction(
    () => {
      const a = window.harness.account;
      return !!a && a.authenticated && a.credentialsId === a.id;
    },
    null,
    { timeout: 30_000 },
  );
  await page.evaluate(() => window.harness.waitForSync());
  const account = await page.evaluate(() => window.harness.account!);
  expect(problems).toEqual([]);
  await context.close();
  return { kind, accountId: account.id };
}

describe("authentication client with the sync framework's integration, in Chromium", () => {
  it("gives the same sync account on a sign-in from a fresh browser after the sign-up", async () => {
    const first = await signInFresh("browser.person@example.com");
    expect(first.kind).toBe("sign_up");
    expect(first.accountId).toMatch(/^co_/);

    const second = await signInFresh("browser.person@example.com");
    expect(second.kind).toBe("sign_in");
    expect(second.accountId).toBe(first.accountId);
  });
});
