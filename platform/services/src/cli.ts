import path from "node:path";
import { startLocalCloud } from "./cloud.ts";
import { ensureCloudDir, writeBuildValues } from "./init.ts";
import { repoRoot } from "./repo-root.ts";
import { defaultCloudDir, portsFromEnv } from "./settings.ts";
import { ensureSigningKey, publishUpdate, signingKeyFiles } from "./webhost/updates.ts";

const USAGE = [
  "usage: npm run -w platform/services cloud [-- init]",
  "       npm run -w platform/services cloud -- publish-update --version X.Y.Z [--program FILE] [--notes TEXT]",
].join("\n");

const DEFAULT_PROGRAM = path.join(repoRoot, "build/shell/quendelworth-notes");

/** `publish-update`: packs and signs a built program and offers it at /api/update. */
function publish(dir: string, args: string[]) {
  const options: Record<string, string> = {};
  for (let i = 0; i < args.length; i += 2) {
    const name = args[i]!;
    const value = args[i + 1];
    if (!["--version", "--program", "--notes"].includes(name) || value === undefined) {
      throw new Error(`unexpected argument "${name}"\n${USAGE}`);
    }
    options[name.slice(2)] = value;
  }
  if (!options.version) throw new Error(`publish-update needs --version, newer than the installed program's\n${USAGE}`);
  const program = path.resolve(options.program ?? DEFAULT_PROGRAM);
  const { manifest, packageFile } = publishUpdate({ dataDir: dir, program, version: options.version, notes: options.notes });
  console.log(`update ${manifest.version} signed and offered at /api/update: ${packageFile}`);
  console.log(`it installs into programs built with the public key in ${signingKeyFiles(dir).publicBase64File}`);
}

/** Runs a command; resolves true when it is done and the process may end (not for the running cloud). */
async function main(args: string[]): Promise<boolean> {
  const dir = defaultCloudDir();
  const ports = portsFromEnv();
  const command = args[0] ?? "start";

  if (command === "init") {
    const material = await ensureCloudDir(dir);
    writeBuildValues(material, ports);
    ensureSigningKey(dir);
    console.log(`local cloud data folder ready: ${dir}`);
    console.log(`build values written to ${material.files.appEnvFile}`);
    return true;
  }
  if (command === "publish-update") {
    publish(dir, args.slice(1));
    return true;
  }
  if (command !== "start") {
    console.error(`unknown command "${command}"\n${USAGE}`);
    process.exitCode = 2;
    return true;
  }

  const cloud = await startLocalCloud({
    dir,
    ports,
    testOutbox: process.env.QW_AUTH_TEST_OUTBOX === "1",
  });
  const e = cloud.endpoints;
  console.log(
    [
      `local cloud running (data folder ${cloud.dir})`,
      `  sync server             ${e.syncUrl}  (health: https://localhost:${cloud.ports.sync}/health)`,
      `  authentication service  ${e.authUrl}  (key set: ${e.jwksUrl})`,
      `  backend service         ${e.backendUrl}  (tRPC: ${e.backendUrl}/trpc, health: ${e.backendUrl}/health)`,
      `  web host                ${e.webUrl}  (analytics: ${e.webUrl}/dada; updates: https://localhost:${cloud.ports.updates}/api/update)`,
      `  error monitoring        ${e.errorsUrl}  (envelopes: ${e.errorsUrl}/__test/envelopes)`,
      `  build values            ${cloud.dir}/app.env`,
      `  outbox                  sign-in codes appear below as "[outbox] to <address>: your code is ..."`,
      "Press Ctrl-C to stop.",
    ].join("\n"),
  );

  let stopping = false;
  const stop = (signal: string) => {
    if (stopping) {
      console.error(`${signal} again: leaving at once`);
      process.exit(1);
    }
    stopping = true;
    console.log(`${signal}: stopping the local cloud...`);
    cloud.stop().then(
      () => {
        console.log("local cloud stopped");
        process.exit(0);
      },
      (error: unknown) => {
        console.error(`failed to stop cleanly: ${String(error)}`);
        process.exit(1);
      },
    );
  };
  process.on("SIGINT", () => stop("SIGINT"));
  process.on("SIGTERM", () => stop("SIGTERM"));
  return false;
}

// A one-shot command ends the process itself: a handle left open by a bundled package must not keep a
// build step waiting.
main(process.argv.slice(2)).then(
  (done) => {
    if (done) process.exit();
  },
  (error: unknown) => {
    const message = error instanceof Error ? error.message : String(error);
    const inUse = /EADDRINUSE/.test(message);
    console.error(
      inUse
        ? `local cloud: a port is already in use (${message}). Stop the other local cloud or set QW_SYNC_PORT / QW_AUTH_PORT / QW_BACKEND_PORT / QW_WEB_PORT / QW_ERRORS_PORT.`
        : `local cloud failed to start: ${message}`,
    );
    process.exit(1);
  },
);
