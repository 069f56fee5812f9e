// Runs the detection figures in WebKitGTK, the engine of the shell's web view: its MiniBrowser
// under a private Xvfb display, driven through WebKitWebDriver, on a page bundled and served here.
import { type ChildProcess, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import { type Figures, report } from "./report";

const BROWSER = process.env.WEBKIT_BROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

if (!existsSync(BROWSER)) {
  console.log(`webkit: skipped, no browser at ${BROWSER}`);
  process.exit(0);
}

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), "detect-bench-webkit-"));
const children: ChildProcess[] = [];
try {
  await build({ entryPoints: [join(here, "page.ts")], bundle: true, format: "iife", outfile: join(out, "page.js"), logLevel: "error" });
  const script = await readFile(join(out, "page.js"));
  const server = createServer((req, res) => {
    if (req.url === "/page.js") res.writeHead(200, { "content-type": "text/javascript" }).end(script);
    else res.writeHead(200, { "content-type": "text/html" }).end('<!doctype html><script src="/page.js"></script>');
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const site = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;

  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  children.push(xvfb);
  const display = await new Promise<string>((ok) => xvfb.stdio[3]!.once("data", (d) => ok(`:${String(d).trim()}`)));
  const port = 20_000 + Math.floor(Math.random() * 20_000);
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    stdio: "ignore",
    env: { ...process.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: "disabled:", NO_AT_BRIDGE: "1" },
  });
  children.push(driver);
  const call = async (method: string, path: string, body?: unknown) => {
    const res = await fetch(`http://127.0.0.1:${port}${path}`, { method, body: body === undefined ? undefined : JSON.stringify(body) });
    return ((await res.json()) as { value: unknown }).value;
  };
  let session: { sessionId: string } | undefined;
  for (let i = 0; i < 50 && !session; i++) {
    await sleep(200);
    session = (await call("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: BROWSER, args: ["--automation"] } } },
    }).catch(() => undefined)) as typeof session;
  }
  if (!session?.sessionId) throw new Error("WebKitWebDriver did not start a session");
  await call("POST", `/session/${session.sessionId}/url`, { url: site });
  let figures: unknown = null;
  for (let i = 0; i < 600 && !figures; i++) {
    await sleep(500);
    figures = await call("POST", `/session/${session.sessionId}/execute/sync`, { script: "return window.__FIGURES__ || null", args: [] });
  }
  console.log(report("webkit", JSON.parse(String(figures)) as Figures[]));
  await call("DELETE", `/session/${session.sessionId}`);
  server.close();
} finally {
  for (const child of children.reverse()) child.kill();
  rmSync(out, { recursive: true, force: true });
}
