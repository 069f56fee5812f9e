import fs from "node:fs";
import path from "node:path";
import { once } from "node:events";
import { LocalNode } from "cojson";
import { NapiCrypto } from "cojson/crypto/NapiCrypto";
import { createWebSocketPeer } from "cojson-transport-ws";
import WebSocket from "ws";

/** Credentials of the backend's own account at the sync service. A secret: never printed. */
export type WorkerAccount = { accountID: string; accountSecret: string };

export const WORKER_ACCOUNT_NAME = "quendelworth backend";

export function workerAccountFile(dataDir: string) {
  return path.join(dataDir, "backend", "worker-account.json");
}

function writePrivate(file: string, content: string) {
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  const tmp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(tmp, content, { mode: 0o600 });
  fs.renameSync(tmp, file);
}

function readAccount(file: string): WorkerAccount {
  let value: Partial<WorkerAccount>;
  try {
    value = JSON.parse(fs.readFileSync(file, "utf8"));
  } catch (error) {
    throw new Error(
      `The backend's sync account file ${file} is unreadable (${(error as Error).message}). ` +
        "Delete it to make a new account; workspaces shared with the old one stay with the old one.",
    );
  }
  if (typeof value.accountID !== "string" || typeof value.accountSecret !== "string") {
    throw new Error(`The backend's sync account file ${file} lacks accountID or accountSecret. Delete it to make a new account.`);
  }
  return { accountID: value.accountID, accountSecret: value.accountSecret };
}

/** Opens a connection to the sync server as a peer, trusting the local certificate. */
export async function openSyncPeer(syncUrl: string, ca?: string) {
  const ws = new WebSocket(syncUrl, { ca });
  try {
    await Promise.race([
      once(ws, "open"),
      new Promise((_, reject) => setTimeout(() => reject(new Error("no answer within 10 s")), 10_000).unref()),
    ]);
  } catch (error) {
    ws.terminate();
    const where = new URL(syncUrl);
    throw new Error(
      `The sync server at ${where.protocol}//${where.host} cannot be reached (${(error as Error).message}). Start it first.`,
    );
  }
  return createWebSocketPeer({
    id: "upstream",
    role: "server",
    websocket: ws as unknown as Parameters<typeof createWebSocketPeer>[0]["websocket"],
  });
}

/**
 * Loads the worker account's credentials from the data folder, creating the
 * account at the sync server on first use. The file is written only once the
 * server holds the account.
 */
export async function ensureWorkerAccount(opts: {
  dataDir: string;
  syncUrl: string;
  ca?: string;
  log?: (line: string) => void;
}): Promise<{ account: WorkerAccount; created: boolean }> {
  const file = workerAccountFile(opts.dataDir);
  if (fs.existsSync(file)) return { account: readAccount(file), created: false };

  const crypto = await NapiCrypto.create();
  const { node, accountID, accountSecret } = await LocalNode.withNewlyCreatedAccount({
    creationProps: { name: WORKER_ACCOUNT_NAME },
    peers: [await openSyncPeer(opts.syncUrl, opts.ca)],
    crypto,
  });
  try {
    await node.syncManager.waitForAllCoValuesSync(20_000);
  } catch {
    throw new Error("The sync server did not take the backend's new account within 20 s. Check the sync server and start again.");
  } finally {
    await node.gracefulShutdown();
  }
  writePrivate(file, `${JSON.stringify({ accountID, accountSecret }, null, 2)}\n`);
  opts.log?.(`backend: created its sync account ${accountID}`);
  return { account: { accountID, accountSecret }, created: true };
}
