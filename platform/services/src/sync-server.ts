import crypto from "node:crypto";
import https from "node:https";
import type { Duplex } from "node:stream";
import { LocalNode, getSqliteStorage } from "cojson";
import { NapiCrypto } from "cojson/crypto/NapiCrypto";
import { createWebSocketPeer } from "cojson-transport-ws";
import { WebSocketServer, type WebSocket } from "ws";
import { closeOnce, listenOn, portOf } from "./http/server.ts";
import { LISTEN_HOST } from "./settings.ts";
import { BetterSqliteDriver } from "./sqlite-driver.ts";
import { openSyncStorage, watchStoreFailures } from "./sync-storage.ts";
import { refuseFormerWriters } from "./write-guard.ts";

export type SyncServerOptions = {
  dbFile: string;
  apiKey: string;
  tls: { cert: string; key: string };
  port: number;
  host?: string;
  /** Interval of the keep-alive pings the clients expect. */
  pingIntervalMs?: number;
  log?: (line: string) => void;
};

export type SyncServer = {
  port: number;
  close(): Promise<void>;
};

/** Body limit of the plain HTTP routes (the health check); sync messages travel over the WebSocket. */
const MAX_HTTP_BODY = 64 * 1024;

function sameSecret(given: string, expected: string): boolean {
  const a = crypto.createHash("sha256").update(given).digest();
  const b = crypto.createHash("sha256").update(expected).digest();
  return crypto.timingSafeEqual(a, b);
}

function refuseUpgrade(socket: Duplex, status: number, reason: string) {
  socket.end(
    `HTTP/1.1 ${status} ${reason}\r\nConnection: close\r\nContent-Type: text/plain\r\n` +
      `Content-Length: ${Buffer.byteLength(reason)}\r\n\r\n${reason}`,
  );
}

/** The collaborative sync service: one node that stores everything and relays it between peers. */
export async function startSyncServer(opts: SyncServerOptions): Promise<SyncServer> {
  const log = opts.log ?? (() => {});
  const cryptoProvider = await NapiCrypto.create();
  const agentSecret = cryptoProvider.newRandomAgentSecret();
  const node = new LocalNode(
    agentSecret,
    cryptoProvider.newRandomSessionID(cryptoProvider.getAgentID(agentSecret)),
    cryptoProvider,
  );
  const db = openSyncStorage(opts.dbFile, log);
  const driver = new BetterSqliteDriver(db);
  node.setStorage(getSqliteStorage(driver));
  node.syncManager.refuseIncomingSession = refuseFormerWriters(node, log);
  const storeFailures = watchStoreFailures(node, opts.dbFile, log);

  const server = https.createServer({ cert: opts.tls.cert, key: opts.tls.key }, (req, res) => {
    // no route here reads a body; one declared over the limit is refused, what the caller still
    // sends is discarded for a moment (so it can read the answer), then the connection ends
    if (Number(req.headers["content-length"] ?? 0) > MAX_HTTP_BODY) {
      res.writeHead(413, { "content-type": "application/json" });
      res.end(JSON.stringify({ error: "The request body is too large." }));
      const cut = setTimeout(() => req.socket.destroy(), 500).unref();
      req.on("end", () => clearTimeout(cut));
      req.resume();
      return;
    }
    const url = new URL(req.url ?? "/", "https://localhost");
    if (req.method === "GET" && url.pathname === "/health") {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ status: "ok" }));
      return;
    }
    res.writeHead(404, { "content-type": "application/json" });
    res.end(JSON.stringify({ error: "Not found" }));
  });

  const wss = new WebSocketServer({ noServer: true, perMessageDeflate: false });
  const sockets = new Set<WebSocket>();
  let closing = false;
  let peerCount = 0;

  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url ?? "/", "https://localhost");
    const key = url.searchParams.get("key");
    if (closing) return refuseUpgrade(socket, 503, "Service Unavailable");
    if (!key || !sameSecret(key, opts.apiKey)) {
      log("sync: refused a connection without a valid API key");
      return refuseUpgrade(socket, 401, "Unauthorized");
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      sockets.add(ws);
      const id = `client-${++peerCount}-${Date.now()}`;
      const pings = setInterval(() => {
        if (ws.readyState === ws.OPEN) {
          ws.send(JSON.stringify({ type: "ping", time: Date.now(), dc: "local" }));
        }
      }, opts.pingIntervalMs ?? 1500);
      ws.on("close", () => {
        clearInterval(pings);
        sockets.delete(ws);
      });
      node.syncManager.addPeer(
        createWebSocketPeer({
          id,
          role: "client",
          websocket: ws as unknown as Parameters<typeof createWebSocketPeer>[0]["websocket"],
          expectPings: false,
          batchingByDefault: false,
          deletePeerStateOnClose: true,
        }),
      );
    });
  });

  await listenOn(server, opts.port, opts.host ?? LISTEN_HOST);
  const port = portOf(server);

  const close = closeOnce(async () => {
    closing = true;
    const httpClosed = new Promise<void>((resolve) => server.close(() => resolve()));
    // Let every write that already arrived reach the storage before the peers go.
    await node.gracefulShutdown();
    for (const ws of sockets) ws.close(1001, "server shutting down");
    wss.close();
    server.closeAllConnections();
    await httpClosed;
    storeFailures.stop();
    driver.closeDb();
  });

  return { port, close };
}
