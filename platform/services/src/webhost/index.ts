import path from "node:path";
import type { ServerType } from "@hono/node-server";
import { Hono, type Context } from "hono";
import { appOrigins } from "../backend/origins.ts";
import { crossOrigin, fromLoopback } from "../http/access.ts";
import { closeOnce, closeServer, portOf, serveApp } from "../http/server.ts";
import { LISTEN_HOST, PUBLIC_HOST } from "../settings.ts";
import { analyticsRoutes } from "./analytics.ts";
import { MAX_BODY, webBodyLimit } from "./body-limit.ts";
import { errorRoutes } from "./errors.ts";
import { faviconRoutes } from "./favicon.ts";
import { pages } from "./pages.ts";
import { TelemetryStore } from "./store.ts";
import { updateRoutes } from "./updates.ts";

export { TelemetryStore, type StoredEnvelope, type StoredEvent } from "./store.ts";
export { parseEnvelope, type Envelope, type EnvelopeItem } from "./envelope.ts";

/** Where analytics events go, under the web host. */
export const ANALYTICS_PREFIX = "/dada";

export type WebHostOptions = {
  /** Port of the web host (plain http). */
  port: number;
  host?: string;
  /** The local cloud's data folder: telemetry is stored in it, updates are served from <data>/updates/. */
  dataDir: string;
  /** The analytics project key the events must carry. */
  analyticsKey: string;
  /** The error-monitoring ingestion, over TLS with the local certificate. */
  errors: { port: number; tls: { cert: string; key: string }; publicKey: string; project: string };
  /** Origins allowed to send from a browser; defaults to the app's. */
  allowedOrigins?: string[];
  log?: (line: string) => void;
};

export type WebHost = {
  url: string;
  port: number;
  /** Base address of the error-monitoring ingestion. */
  errorsUrl: string;
  errorsPort: number;
  /** The address the error-monitoring SDK is given. */
  dsn: string;
  store: TelemetryStore;
  close(): Promise<void>;
};


/** Loopback-only listing of what arrived, for tests. */
function loopbackOnly(c: Context, answer: () => Response) {
  if (!fromLoopback(c)) return c.json({ error: "Only callers on this machine may list telemetry." }, 403);
  return answer();
}

/**
 * Starts the product's web host (account and legal pages, analytics ingestion,
 * update endpoint) and the error-monitoring ingestion beside it.
 */
export async function startWebHost(opts: WebHostOptions): Promise<WebHost> {
  const log = opts.log ?? (() => {});
  const host = opts.host ?? LISTEN_HOST;
  const store = new TelemetryStore(path.join(opts.dataDir, "telemetry", "telemetry.db"));
  const origins = opts.allowedOrigins ?? appOrigins();
  const tooLarge = webBodyLimit();

  // ---- web host ----------------------------------------------------------

  const web = new Hono({ strict: false });
  web.use(`${ANALYTICS_PREFIX}/*`, crossOrigin({ origins, methods: ["GET", "POST", "OPTIONS"], headers: ["content-type"], maxAge: 600 }));
  web.use("*", tooLarge);
  web.get("/health", (c) => c.json({ status: "ok" }));
  web.get(`${ANALYTICS_PREFIX}/__test/events`, (c) =>
    loopbackOnly(c, () => c.json({ events: store.listEvents({ event: c.req.query("event") }) })),
  );
  web.route(ANALYTICS_PREFIX, analyticsRoutes({ apiKey: opts.analyticsKey, store, log, maxBody: MAX_BODY }));
  web.route("/api/update", updateRoutes({ dir: path.join(opts.dataDir, "updates") }));
  web.route("/s2/favicons", faviconRoutes());
  web.get("/app/profile", (c) => c.html(pages.profile()));
  web.get("/app/ws/:workspaceId/import", (c) => c.html(pages.importNotes(c.req.param("workspaceId"))));
  web.get("/legal/terms-of-service", (c) => c.html(pages.terms()));
  web.get("/legal/privacy-policy", (c) => c.html(pages.privacy()));
  web.notFound((c) => c.text(`Nothing here: ${c.req.path}`, 404));

  // ---- error-monitoring ingestion ---------------------------------------

  const errors = new Hono({ strict: false });
  errors.use(
    "/api/*",
    crossOrigin({
      origins,
      methods: ["POST", "OPTIONS"],
      headers: ["content-type", "content-encoding", "x-sentry-auth"],
      expose: ["x-sentry-rate-limits", "retry-after"],
      maxAge: 600,
    }),
  );
  errors.use("*", tooLarge);
  errors.get("/health", (c) => c.json({ status: "ok" }));
  errors.get("/__test/envelopes", (c) =>
    loopbackOnly(c, () => c.json({ envelopes: store.listEnvelopes({ type: c.req.query("type") }) })),
  );
  errors.route("/", errorRoutes({ publicKey: opts.errors.publicKey, project: opts.errors.project, store, log, maxBody: MAX_BODY }));
  errors.notFound((c) => c.json({ detail: `Nothing here: ${c.req.path}` }, 404));

  const started: ServerType[] = [];
  try {
    started.push(await serveApp(web, { port: opts.port, host }));
    started.push(await serveApp(errors, { port: opts.errors.port, host, tls: opts.errors.tls }));
  } catch (error) {
    await Promise.all(started.map(closeServer));
    store.close();
    throw error;
  }
  const [webServer, errorServer] = started as [ServerType, ServerType];
  const port = portOf(webServer);
  const errorsPort = portOf(errorServer);
  const errorsUrl = `https://${PUBLIC_HOST}:${errorsPort}`;

  return {
    url: `http://${PUBLIC_HOST}:${port}`,
    port,
    errorsUrl,
    errorsPort,
    dsn: `https://${opts.errors.publicKey}@${PUBLIC_HOST}:${errorsPort}/${opts.errors.project}`,
    store,
    close: closeOnce(async () => {
      await Promise.all(started.map(closeServer));
      store.close();
    }),
  };
}
