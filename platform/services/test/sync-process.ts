// The sync server in a process of its own (so a test can kill it or give it a small disk), and clients
// that reach it over its WebSocket under the peer id the app uses on every reconnect.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { LocalNode, type CoID, type RawCoID, type RawCoMap } from "cojson";
import { NapiCrypto } from "cojson/crypto/NapiCrypto";
import { createWebSocketPeer } from "cojson-transport-ws";
import WebSocket from "ws";
import type { CloudMaterial } from "../src/init.ts";
import { STORED_SQL, until } from "./sync-writers.ts";

const entry = fileURLToPath(new URL("./sync-process-main.ts", import.meta.url));
const crypto = await NapiCrypto.create();

export type SyncProcess = {
  port: number;
  /** What the server logged, a line each. */
  log: string[];
  kill(signal: NodeJS.Signals): Promise<void>;
};

function lines(stream: NodeJS.ReadableStream, into: string[]) {
  let rest = "";
  stream.setEncoding("utf8");
  stream.on("data", (chunk: string) => {
    const parts = (rest + chunk).split("\n");
    rest = parts.pop()!;
    into.push(...parts);
  });
}

/** Starts the server on `dbFile`; `prefix` runs it through another command (e.g. into a mount namespace). */
export async function startSyncProcess(cloud: CloudMaterial, dbFile: string, prefix: string[] = []): Promise<SyncProcess> {
  const settings = { dbFile, apiKey: cloud.secrets.syncApiKey, certFile: cloud.files.certFile, keyFile: cloud.files.keyFile };
  const args = [...prefix, process.execPath, "--import", "tsx", entry];
  const child = spawn(args[0]!, args.slice(1), {
    env: { ...process.env, QW_TEST_SYNC: JSON.stringify(settings) },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const log: string[] = [];
  const out: string[] = [];
  lines(child.stderr!, log);
  lines(child.stdout!, out);
  let exited = false;
  child.on("exit", () => (exited = true));
  await until(() => exited || out.some((line) => line.startsWith("listening ")), "the sync server to listen");
  if (exited) throw new Error(`the sync server ended at start:\n${log.join("\n")}`);
  const port = Number(out.find((line) => line.startsWith("listening "))!.split(" ")[1]);
  return { port, log, kill: (signal) => stop(child, signal) };
}

async function stop(child: ChildProcess, signal: NodeJS.Signals) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exit = once(child, "exit");
  child.kill(signal);
  await exit;
}

/** Connects (again) a client to the server as "upstream", as the app does on every reconnect. */
export async function connect(node: LocalNode, cloud: CloudMaterial, port: number) {
  const ws = new WebSocket(`wss://localhost:${port}/?key=${encodeURIComponent(cloud.secrets.syncApiKey)}`, { ca: cloud.cert });
  await once(ws, "open");
  const peer = createWebSocketPeer({
    id: "upstream",
    role: "server",
    websocket: ws as unknown as Parameters<typeof createWebSocketPeer>[0]["websocket"],
  });
  // kept across reconnects, with what the server said it holds
  node.syncManager.addPeer({ ...peer, persistent: true });
  return ws;
}

export async function newClient(cloud: CloudMaterial, port: number, name = "Writer") {
  const { node } = await LocalNode.withNewlyCreatedAccount({ creationProps: { name }, crypto });
  await connect(node, cloud, port);
  return node;
}

/** The keys of maps as a device that never saw them loads them, null for each the server lacks. */
export async function readOnNewDevice(cloud: CloudMaterial, port: number, ids: RawCoID[]) {
  const reader = await newClient(cloud, port, "Reader");
  try {
    return await Promise.all(
      ids.map(async (id) => {
        const value = await reader.load(id as CoID<RawCoMap>);
        if (value === "unavailable") return null;
        // a long value arrives in parts after the first
        await until(() => !reader.getCoValue(id).isStreaming(), "the whole value");
        return Object.keys((reader.getCoValue(id).getCurrentContent() as RawCoMap).toJSON() as object).sort();
      }),
    );
  } finally {
    await reader.gracefulShutdown();
  }
}

const storedScript = `
const Database = require(${JSON.stringify(createRequire(import.meta.url).resolve("better-sqlite3"))});
const [file, id, session] = process.argv.slice(-3);
const db = new Database(file, { readonly: true });
const row = db.prepare(${JSON.stringify(STORED_SQL)}).get(id, session);
console.log(row ? row.n : 0);
`;

/** Why a test that needs a private mount namespace cannot run here, or null when it can. */
export function smallDiskUnavailable(): string | null {
  if (process.getuid?.() !== 0) return "needs root, for a small file system in a private mount namespace";
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qw-small-disk-probe-"));
  try {
    const tried = spawnSync("unshare", ["-m", "--propagation", "private", "sh", "-c", 'mount -t tmpfs -o size=65536 tmpfs "$0"', dir]);
    if (tried.status !== 0) return `a tmpfs in a private mount namespace failed: ${tried.stderr?.toString().trim() || tried.error?.message}`;
    return spawnSync("nsenter", ["--version"]).status === 0 ? null : "needs nsenter";
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * A size-limited tmpfs that only processes started through `enter` see, at `dir` in that namespace;
 * this process reaches it through the holder's root.
 */
export async function smallDisk(bytes: number) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qw-small-disk-"));
  const holder = spawn(
    "unshare",
    ["-m", "--propagation", "private", "sh", "-c", `mount -t tmpfs -o size=${bytes} tmpfs "$0" && echo mounted && exec sleep 1000000`, dir],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  const out: string[] = [];
  lines(holder.stdout!, out);
  await until(() => out.includes("mounted") || holder.exitCode !== null, "the small disk to be mounted");
  if (holder.exitCode !== null) throw new Error("could not mount the small disk");
  const outside = `/proc/${holder.pid}/root${dir}`;
  const filler = path.join(outside, "filler");
  return {
    dir,
    outside,
    enter: ["nsenter", `--mount=/proc/${holder.pid}/ns/mnt`, `--wd=${process.cwd()}`, "--"],
    /** Takes every free byte. */
    fill() {
      const fd = fs.openSync(filler, "a");
      try {
        for (const size of [64 * 1024, 512]) {
          const chunk = Buffer.alloc(size);
          try {
            for (;;) fs.writeSync(fd, chunk);
          } catch (error) {
            if ((error as NodeJS.ErrnoException).code !== "ENOSPC") throw error;
          }
        }
      } finally {
        fs.closeSync(fd);
      }
    },
    free() {
      fs.rmSync(filler, { force: true });
    },
    /**
     * `stored` read inside the namespace: SQLite resolves the holder's root link to this process's
     * own root, so it cannot open the file from here.
     */
    stored(file: string, id: RawCoID, session: string): number {
      const read = spawnSync(this.enter[0]!, [...this.enter.slice(1), process.execPath, "-e", storedScript, file, id, session], {
        encoding: "utf8",
      });
      if (read.status !== 0) throw new Error(`could not read ${file}: ${read.stderr}`);
      return Number(read.stdout.trim());
    },
    async remove() {
      await stop(holder, "SIGKILL");
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}
