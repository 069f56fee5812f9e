import https from "node:https";
import type { AddressInfo, Server } from "node:net";
import { serve, type ServerType } from "@hono/node-server";
import type { Hono } from "hono";

export type Tls = { cert: string; key: string };

type Closable = { close(done: () => void): unknown; closeAllConnections?: () => void };

/** Serves an app on host:port, over TLS when a certificate is given; resolves once it listens. */
export function serveApp(
  app: Pick<Hono, "fetch">,
  opts: { port: number; host: string; tls?: Tls },
): Promise<ServerType> {
  return new Promise((resolve, reject) => {
    const s = serve(
      {
        fetch: app.fetch,
        port: opts.port,
        hostname: opts.host,
        ...(opts.tls ? { createServer: https.createServer, serverOptions: { cert: opts.tls.cert, key: opts.tls.key } } : {}),
      },
      () => resolve(s),
    );
    s.once("error", reject);
  });
}

/** Starts a server made elsewhere listening on host:port. */
export function listenOn(server: Server, port: number, host: string): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      resolve();
    });
  });
}

export const portOf = (server: Server) => (server.address() as AddressInfo).port;

/** Stops taking connections and drops the open ones; resolves once the server is closed. */
export function closeServer(server: Closable): Promise<void> {
  return new Promise<void>((resolve) => {
    server.close(() => resolve());
    server.closeAllConnections?.();
  });
}

/** A close that runs once; every later call gets the same promise. */
export function closeOnce(close: () => Promise<void>): () => Promise<void> {
  let closed: Promise<void> | undefined;
  return () => (closed ??= close());
}
