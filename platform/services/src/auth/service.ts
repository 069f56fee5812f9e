import type { ServerType } from "@hono/node-server";
import { Hono } from "hono";
import * as jose from "jose";
import { closeOnce, closeServer, portOf, serveApp } from "../http/server.ts";
import { fromLoopback } from "../http/access.ts";
import { limitBody } from "../http/limits.ts";
import { type AuthSettings, DEFAULT_AUTH_SETTINGS, LISTEN_HOST, PUBLIC_HOST } from "../settings.ts";
import { openDatabase } from "../sqlite-driver.ts";
import { adminRoutes } from "./admin-routes.ts";
import { clientRoutes } from "./client-routes.ts";
import { userChanges } from "./user-changes.ts";
import { codeLogic } from "./codes.ts";
import type { AuthContext, OutboxMessage } from "./context.ts";
import { migrateAuthDb } from "./db.ts";
import { emailKey } from "./email.ts";
import { ApiError, errors } from "./errors.ts";
import { prepareQueries } from "./queries.ts";

export type { OutboxMessage } from "./context.ts";

export type AuthServiceOptions = {
  dbFile: string;
  tls: { cert: string; key: string };
  port: number;
  host?: string;
  /** The tokens' issuer; by default the service's own https://localhost:<port>. */
  issuer?: string;
  jwtPrivateJwk: jose.JWK;
  /** Secret of the admin interface. */
  secretKey: string;
  /** Serves the outbox at /__test/outbox to loopback callers. */
  testOutbox?: boolean;
  settings?: Partial<AuthSettings>;
  /** Where the outbox's codes are printed. */
  print?: (line: string) => void;
  now?: () => number;
};

export type AuthService = {
  port: number;
  outbox: OutboxMessage[];
  close(): Promise<void>;
};

/** Body limit of every route; the largest legitimate body is a metadata patch of a few kilobytes. */
export const MAX_AUTH_BODY = 256 * 1024;

/** The authentication service: client routes for the app, admin routes for the backend, the key set for both. */
export async function startAuthService(opts: AuthServiceOptions): Promise<AuthService> {
  const print = opts.print ?? ((line: string) => console.log(line));
  const db = openDatabase(opts.dbFile);
  migrateAuthDb(db);
  const ctx: AuthContext = {
    db,
    q: prepareQueries(db),
    settings: { ...DEFAULT_AUTH_SETTINGS, ...opts.settings },
    now: opts.now ?? Date.now,
    print,
    outbox: [],
    userChanges: userChanges(),
  };

  const privateKey = await jose.importJWK(opts.jwtPrivateJwk, "RS256");
  const { d: _d, p: _p, q: _q, dp: _dp, dq: _dq, qi: _qi, ...publicJwk } = opts.jwtPrivateJwk;
  const jwks = { keys: [{ ...publicJwk, alg: "RS256", use: "sig" }] };
  let issuer = opts.issuer ?? "";

  const app = new Hono();
  app.onError((err, c) => {
    if (err instanceof ApiError) return c.json(err.body(), err.status);
    print(`[auth] internal error: ${err instanceof Error ? err.message : String(err)}`);
    return c.json(
      new ApiError(500, "internal_error", "Something went wrong on the sign-in service. Try again.").body(),
      500,
    );
  });
  app.notFound((c) => c.json(errors.notFound("This address").body(), 404));
  app.use("*", limitBody(MAX_AUTH_BODY, (c) => c.json(errors.bodyTooLarge(MAX_AUTH_BODY).body(), 413)));

  app.get("/v1/health", (c) => c.json({ status: "ok" }));
  app.get("/.well-known/jwks.json", (c) => c.json(jwks));
  app.route("/v1", clientRoutes(ctx, codeLogic(ctx), { key: privateKey, kid: opts.jwtPrivateJwk.kid, issuer: () => issuer }));
  app.route("/v1/admin", adminRoutes(ctx, opts.secretKey));

  if (opts.testOutbox) {
    app.get("/__test/outbox", (c) => {
      if (!fromLoopback(c)) throw errors.forbidden();
      const to = c.req.query("email");
      return c.json({ messages: ctx.outbox.filter((m) => !to || emailKey(m.to) === emailKey(to)) });
    });
  }

  let server: ServerType;
  try {
    server = await serveApp(app, { port: opts.port, host: opts.host ?? LISTEN_HOST, tls: opts.tls });
  } catch (error) {
    db.close();
    throw error;
  }
  const port = portOf(server);
  issuer ||= `https://${PUBLIC_HOST}:${port}`;

  return {
    port,
    outbox: ctx.outbox,
    close: closeOnce(async () => {
      await closeServer(server);
      db.close();
    }),
  };
}
