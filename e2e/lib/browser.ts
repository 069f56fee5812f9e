// Shared helpers of the browser tests: Debian's Chromium through playwright-core,
// builds of the app with a test env file, a static server for a build, and a
// capture server that records what the app sends.
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { type Browser, chromium, type Page, type Request } from "playwright-core";

export const REPO_ROOT = resolve(fileURLToPath(new URL("../..", import.meta.url)));

export const CHROMIUM_PATH = process.env.QW_CHROMIUM ?? "/usr/bin/chromium";
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

/** `extraArgs`, e.g. `--ignore-certificate-errors-spki-list=<hash>` to trust exactly the local cloud's certificate. */
export function launchBrowser(extraArgs: string[] = []): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM_PATH, args: [...CHROMIUM_ARGS, ...extraArgs] });
}

// ---- builds ----

export type BuildValues = Record<string, string>;

const builds = new Map<string, string>();

/**
 * Builds the app with the given build values (QW_* keys; leave a key out to
 * build without it) into a temporary folder and returns the folder. Builds
 * with the same values are made once per process.
 */
export function buildApp(values: BuildValues): string {
  const envText = Object.entries(values)
    .map(([k, v]) => `${k}=${v}`)
    .join("\n");
  const key = createHash("sha256").update(envText).digest("hex").slice(0, 16);
  const cached = builds.get(key);
  if (cached) return cached;
  const dir = join(process.env.QW_E2E_TMP ?? join(tmpdir(), "qw-e2e"), `build-${key}`);
  mkdirSync(dir, { recursive: true });
  const envFile = join(dir, "app.env");
  writeFileSync(envFile, `${envText}\n`);
  const outDir = join(dir, "dist");
  // Each build has its own output folder, so another build of the tree running at the same time is no conflict.
  const run = spawnSync("npx", ["vite", "build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "warn", "--bypass-lock"], {
    cwd: REPO_ROOT,
    // the test runner sets NODE_ENV=test, which would give development builds of the libraries
    env: { ...process.env, NODE_ENV: "production", QW_ENV_FILE: envFile },
    encoding: "utf8",
  });
  if (run.status !== 0) throw new Error(`vite build failed:\n${run.stdout}\n${run.stderr}`);
  builds.set(key, outDir);
  return outDir;
}

// ---- servers ----

export type RunningServer = { url: string; port: number; close(): Promise<void> };

function listen(server: Server): Promise<RunningServer> {
  return new Promise((ok, fail) => {
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as AddressInfo;
      ok({
        url: `http://127.0.0.1:${port}`,
        port,
        close: () =>
          new Promise<void>((done) => {
            server.closeAllConnections();
            server.close(() => done());
          }),
      });
    });
  });
}

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".ico": "image/vnd.microsoft.icon",
  ".woff": "font/woff",
  ".woff2": "font/woff2",
  ".map": "application/json",
  ".wasm": "application/wasm",
};

/** Serves a build on 127.0.0.1; unknown paths get the host page, as in the shell. */
export function serveStatic(root: string): Promise<RunningServer> {
  const base = resolve(root);
  return listen(
    createServer((req, res) => {
      const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
      let file = normalize(join(base, path));
      if (!file.startsWith(base + sep) && file !== base) {
        res.writeHead(403).end();
        return;
      }
      if (!existsSync(file) || statSync(file).isDirectory()) file = join(base, "index.html");
      res.writeHead(200, { "content-type": CONTENT_TYPES[extname(file)] ?? "application/octet-stream" });
      res.end(readFileSync(file));
    }),
  );
}

export type CapturedRequest = { method: string; path: string; body: string };
export type CaptureServer = RunningServer & { requests: CapturedRequest[] };

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((ok) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => ok(Buffer.concat(chunks).toString("utf8")));
  });
}

/** Records every request (CORS open) and answers 200 with an empty JSON object. */
export async function startCaptureServer(): Promise<CaptureServer> {
  const requests: CapturedRequest[] = [];
  const server = createServer(async (req, res) => {
    const cors = {
      "access-control-allow-origin": req.headers.origin ?? "*",
      "access-control-allow-headers": req.headers["access-control-request-headers"] ?? "*",
      "access-control-allow-methods": "GET, POST, OPTIONS",
    };
    if (req.method === "OPTIONS") {
      res.writeHead(204, cors).end();
      return;
    }
    requests.push({ method: req.method ?? "", path: req.url ?? "", body: await readBody(req) });
    res.writeHead(200, { ...cors, "content-type": "application/json" }).end("{}");
  });
  return Object.assign(await listen(server), { requests });
}

// ---- pages ----

const LOOPBACK = new Set(["127.0.0.1", "localhost", "[::1]"]);

/** Collects every request of the page whose host is not on this machine. */
export function watchOutsideRequests(page: Page): string[] {
  const outside: string[] = [];
  page.on("request", (request: Request) => {
    const url = new URL(request.url());
    if (url.protocol === "data:" || url.protocol === "blob:") return;
    if (!LOOPBACK.has(url.hostname)) outside.push(request.url());
  });
  return outside;
}

/** Collects the page's console messages as text. */
export function collectConsole(page: Page): { type: string; text: string }[] {
  const messages: { type: string; text: string }[] = [];
  page.on("console", (m) => messages.push({ type: m.type(), text: m.text() }));
  return messages;
}

/** Polls `fn` until it returns a truthy value or the time runs out. */
export async function waitFor<T>(fn: () => T | Promise<T>, what: string, timeoutMs = 15_000): Promise<NonNullable<T>> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await fn();
    if (value) return value as NonNullable<T>;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// ---- screenshots ----

/** Where the browser tests put their screenshots; the test log names each one. */
export const SHOTS = process.env.QW_SCREENSHOT_DIR ?? join(tmpdir(), "qw-e2e-screenshots");

/** Takes a screenshot of `page` as `<name>.png` and prints its path into the test log. */
export async function shot(page: Page, name: string) {
  mkdirSync(SHOTS, { recursive: true });
  const path = join(SHOTS, `${name}.png`);
  await page.screenshot({ path });
  console.log(`screenshot: ${path}`);
}
