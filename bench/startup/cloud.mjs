// Cold start of the local cloud to all its health checks answering, beside bare listeners on the same
// ports started the same way; both from the compiled JavaScript with plain node, and both from the
// TypeScript sources through the run-time loader. Alternating runs, medians.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { median } from "@quendelworth/utils/bench-stats";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const SERVICES_DIR = path.join(REPO, "platform/services");
const RUNS = Number(process.env.BENCH_CLOUD_RUNS || 7);

const freePort = () =>
  new Promise((resolve) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

const names = ["sync", "auth", "backend", "web", "errors", "updates"];
const ports = Object.fromEntries(await Promise.all(names.map(async (n) => [n, await freePort()])));
const env = {
  ...process.env,
  QW_CLOUD_DIR: fs.mkdtempSync(path.join(os.tmpdir(), "qw-cloud-bench-")),
  ...Object.fromEntries(names.map((n) => [`QW_${n.toUpperCase()}_PORT`, String(ports[n])])),
};
const dir = env.QW_CLOUD_DIR;
const checks = [
  { port: ports.sync, tls: true, path: "/health" },
  { port: ports.auth, tls: true, path: "/v1/health" },
  { port: ports.backend, tls: false, path: "/health" },
  { port: ports.web, tls: false, path: "/health" },
  { port: ports.errors, tls: true, path: "/health" },
  { port: ports.updates, tls: true, path: "/health" },
];

execFileSync(process.execPath, ["scripts/build.mjs", "--if-stale"], { cwd: SERVICES_DIR, stdio: "inherit" });
execFileSync(process.execPath, ["dist-js/cli.js", "init"], { cwd: SERVICES_DIR, env, stdio: "ignore" });
const ca = fs.readFileSync(path.join(dir, "tls/cert.pem"));

function healthy({ port, tls, path: p }) {
  return new Promise((resolve) => {
    const req = (tls ? https : http).get({ host: "127.0.0.1", port, path: p, ca, servername: "localhost", timeout: 1000 }, (res) => {
      res.resume();
      resolve(res.statusCode === 200);
    });
    req.on("error", () => resolve(false));
    req.on("timeout", () => req.destroy());
  });
}

/** Milliseconds from spawning `args` to every health check answering 200. */
async function coldStart(args) {
  const t0 = performance.now();
  const child = spawn(process.execPath, args, { cwd: SERVICES_DIR, env, stdio: ["ignore", "ignore", "pipe"] });
  let err = "";
  child.stderr.on("data", (d) => (err += d));
  const pending = new Set(checks);
  while (pending.size) {
    if (child.exitCode !== null) throw new Error(`${args.join(" ")} ended: ${err}`);
    for (const c of [...pending]) if (await healthy(c)) pending.delete(c);
    if (pending.size) await new Promise((r) => setTimeout(r, 10));
  }
  const ms = performance.now() - t0;
  const exited = new Promise((r) => child.on("exit", r));
  child.kill("SIGTERM");
  await exited;
  return ms;
}

const bare = JSON.stringify({
  cert: path.join(dir, "tls/cert.pem"),
  key: path.join(dir, "tls/key.pem"),
  services: checks.map(({ port, tls }) => ({ port, tls })),
});
const BARE = path.join(REPO, "bench/startup/bare-listeners.mjs");
const variants = {
  "compiled cloud": ["dist-js/cli.js"],
  "compiled baseline": [BARE, bare],
  "loader cloud": ["--import", "tsx", "src/cli.ts"],
  "loader baseline": ["--import", "tsx", BARE, bare],
};
await coldStart(variants["compiled cloud"]); // the first start creates the accounts
const times = Object.fromEntries(Object.keys(variants).map((k) => [k, []]));
for (let i = 0; i < RUNS; i++) for (const [k, args] of Object.entries(variants)) times[k].push(await coldStart(args));
fs.rmSync(dir, { recursive: true, force: true });

const m = Object.fromEntries(Object.entries(times).map(([k, v]) => [k, median(v)]));
console.log(`local cloud cold start to all ${checks.length} health checks, medians of ${RUNS} alternating runs:`);
console.log(`  compiled JavaScript  ${m["compiled cloud"].toFixed(0).padStart(5)} ms, bare listeners ${m["compiled baseline"].toFixed(0).padStart(5)} ms, ratio ${(m["compiled cloud"] / m["compiled baseline"]).toFixed(2)}`);
console.log(`  TypeScript loader    ${m["loader cloud"].toFixed(0).padStart(5)} ms, bare listeners ${m["loader baseline"].toFixed(0).padStart(5)} ms, ratio ${(m["loader cloud"] / m["loader baseline"]).toFixed(2)}`);
console.log(`  compiled / loader start of the cloud: ratio ${(m["compiled cloud"] / m["loader cloud"]).toFixed(2)}`);
