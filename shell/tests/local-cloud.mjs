// A local cloud for tests of the real program: the embedded app names the addresses and keys of the
// build values it was built with (<cloud folder>/app.env, written by `make web`), so the cloud is
// started on those ports over a fresh folder holding only that cloud's keys and certificate.
import { spawn } from "node:child_process";
import { cpSync, existsSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseEnv } from "node:util";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const SOURCE_CLOUD = process.env.QW_CLOUD_DIR ? path.resolve(process.env.QW_CLOUD_DIR) : path.join(REPO, ".local-cloud");

/** The build values, or the file that is missing. */
export function builtValues() {
  for (const f of ["app.env", "secrets.json", path.join("tls", "cert.pem")].map((f) => path.join(SOURCE_CLOUD, f))) {
    if (!existsSync(f)) return { missing: f };
  }
  return { values: parseEnv(readFileSync(path.join(SOURCE_CLOUD, "app.env"), "utf8")) };
}

/** The cloud's port settings for the addresses the build values name. */
export function portsFor(v) {
  const authHost = Buffer.from(v.QW_CLERK_PUBLISHABLE_KEY.replace(/^pk_(test|live)_/, ""), "base64").toString();
  const ports = {
    QW_AUTH_PORT: authHost.replace(/\$$/, "").split(":")[1],
    QW_SYNC_PORT: new URL(v.QW_JAZZ_HOST).port,
    QW_ERRORS_PORT: new URL(v.QW_SENTRY_DSN).port,
  };
  if (v.QW_VORNAK_URL) ports.QW_BACKEND_PORT = new URL(v.QW_VORNAK_URL).port;
  if (v.QW_WEB_HOST) ports.QW_WEB_PORT = new URL(v.QW_WEB_HOST).port;
  return ports;
}

/** The update port the program was built to ask (the build values' update endpoint). */
export const updatesPortFor = (v) => new URL(v.QW_UPDATER_ENDPOINT || "https://localhost:4443/api/update").port || "443";

/** Starts the cloud command in `dir` (under a test's home) for `values`, with `extraEnv` on top; resolves once it is healthy. */
export async function startBuiltCloud(dir, values, extraEnv = {}) {
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  cpSync(path.join(SOURCE_CLOUD, "secrets.json"), path.join(dir, "secrets.json"));
  cpSync(path.join(SOURCE_CLOUD, "tls"), path.join(dir, "tls"), { recursive: true });
  const child = spawn(process.execPath, ["--import", "tsx", "src/cli.ts"], {
    cwd: path.join(REPO, "platform/services"),
    // the update endpoint's fixed port only for the test that asks for it
    env: { ...process.env, QW_UPDATES_PORT: "0", ...portsFor(values), ...extraEnv, QW_CLOUD_DIR: dir },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const exited = new Promise((resolve) => child.on("exit", resolve));
  const deadline = Date.now() + 60000;
  while (!output.includes("local cloud running")) {
    if (child.exitCode !== null || Date.now() > deadline) {
      child.kill("SIGKILL");
      throw new Error("the local cloud did not start:\n" + output);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    certFile: path.join(dir, "tls", "cert.pem"),
    output: () => output,
    stop: async () => {
      if (child.exitCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}
