import { Hono, type Context } from "hono";
import { ServiceError } from "../http/errors.ts";
import { isPlainObject } from "../http/json.ts";
import { UnpackedTooLarge, unpackLimited } from "../http/limits.ts";
import type { TelemetryStore } from "./store.ts";

/** Paths under the analytics prefix that take events. */
const EVENT_PATHS = ["/e", "/i/v0/e", "/batch", "/capture", "/track", "/engage", "/s"];

/** A body the ingestion cannot read. */
export class BodyError extends ServiceError {
  constructor(message: string) {
    super(400, message);
    this.name = "BodyError";
  }
}

/**
 * Reads a body as the analytics browser client sends it: gzip (by its magic
 * bytes or `compression=gzip-js`), base64 (`compression=base64`, bare or as the
 * form field `data`), or plain JSON. Gzip never unpacks past `maxUnpacked` bytes.
 */
export function decodeAnalyticsBody(raw: Uint8Array, contentType: string, compression: string | null, maxUnpacked: number): unknown {
  let bytes = Buffer.from(raw.buffer, raw.byteOffset, raw.byteLength);
  if (bytes.length === 0) throw new BodyError("The body is empty.");
  const gzipped = bytes[0] === 0x1f && bytes[1] === 0x8b;
  if (gzipped || compression === "gzip-js" || compression === "gzip") {
    try {
      bytes = unpackLimited(bytes, "gzip", maxUnpacked);
    } catch (error) {
      if (error instanceof UnpackedTooLarge) throw error;
      throw new BodyError("The body is marked as gzip but does not unpack.");
    }
  }
  let text = bytes.toString("utf8");
  if (contentType.includes("application/x-www-form-urlencoded")) {
    const data = new URLSearchParams(text).get("data");
    if (data === null) throw new BodyError('The form body has no "data" field.');
    text = data;
  }
  const trimmed = text.trimStart();
  if (compression === "base64" || !(trimmed.startsWith("{") || trimmed.startsWith("["))) {
    text = Buffer.from(text.trim(), "base64").toString("utf8");
  }
  try {
    return JSON.parse(text);
  } catch {
    throw new BodyError("The body is not JSON, gzip-packed JSON or base64 JSON.");
  }
}

/** The events of a body: one event, a list, or {api_key, batch}. Each keeps its project key. */
export function eventsOf(body: unknown): { events: Record<string, unknown>[]; keys: Set<string> } {
  const list = Array.isArray(body) ? body : isPlainObject(body) && Array.isArray(body.batch) ? body.batch : [body];
  const outerKey = isPlainObject(body) && typeof body.api_key === "string" ? body.api_key : undefined;
  const events = list.filter(isPlainObject);
  if (events.length !== list.length || events.length === 0) throw new BodyError("The body holds no events.");
  const keys = new Set<string>();
  for (const e of events) {
    const props = isPlainObject(e.properties) ? e.properties : {};
    const key = e.api_key ?? e.token ?? props.token ?? outerKey;
    keys.add(typeof key === "string" ? key : "");
  }
  return { events, keys };
}

const remoteConfig = (token: string) => ({
  token,
  supportedCompression: ["gzip", "gzip-js"],
  hasFeatureFlags: false,
  autocapture_opt_out: false,
  autocaptureExceptions: false,
  captureDeadClicks: false,
  capturePerformance: false,
  elementsChainAsString: true,
  heatmaps: false,
  // No surveys or tours: naming them at all (even as false) makes the client fetch their scripts.
  sessionRecording: false,
  siteApps: [],
  defaultIdentifiedOnly: false,
});

const flagsAnswer = () => ({
  flags: {},
  featureFlags: {},
  featureFlagPayloads: {},
  errorsWhileComputingFlags: false,
  quotaLimited: [],
  requestId: crypto.randomUUID(),
});

/**
 * The analytics ingestion the browser client talks to, mounted under its
 * prefix: remote config, flags and the event endpoints. Events must carry the
 * project key.
 */
export function analyticsRoutes(opts: { apiKey: string; store: TelemetryStore; log: (line: string) => void; maxBody: number }) {
  const app = new Hono();
  const refuse = (c: Context, detail: string) =>
    c.json({ type: "authentication_error", code: "invalid_api_key", detail }, 401);

  const readBody = async (c: Context) => {
    const raw = new Uint8Array(await c.req.arrayBuffer());
    return decodeAnalyticsBody(raw, c.req.header("content-type") ?? "", c.req.query("compression") ?? null, opts.maxBody);
  };

  app.onError((err, c) => {
    if (err instanceof ServiceError) {
      const code = err instanceof UnpackedTooLarge ? "payload_too_large" : "invalid_payload";
      return c.json({ type: "validation_error", code, detail: err.message }, err.status);
    }
    opts.log(`analytics: internal error on ${c.req.path}: ${err.message}`);
    return c.json({ type: "server_error", detail: "The analytics ingestion failed. Try again." }, 500);
  });

  app.get("/array/:token/:file{config(\\.js)?}", (c) => {
    if (c.req.param("token") !== opts.apiKey) return c.json({ detail: "Unknown project key." }, 404);
    const config = remoteConfig(opts.apiKey);
    if (c.req.param("file") === "config") return c.json(config);
    const script =
      "(function(){window._POSTHOG_REMOTE_CONFIG=window._POSTHOG_REMOTE_CONFIG||{};" +
      `window._POSTHOG_REMOTE_CONFIG[${JSON.stringify(opts.apiKey)}]={config:${JSON.stringify(config)},siteApps:[]};})();`;
    return c.body(script, 200, { "content-type": "application/javascript; charset=utf-8" });
  });

  for (const path of ["/flags", "/decide"]) {
    app.on(["GET", "POST"], [path, `${path}/`], async (c) => {
      const body = c.req.method === "POST" ? await readBody(c) : { token: c.req.query("token") };
      if (!isPlainObject(body) || (body.token ?? body.api_key) !== opts.apiKey) {
        return refuse(c, "The request carries no valid project key.");
      }
      return c.json(path === "/decide" ? { ...remoteConfig(opts.apiKey), ...flagsAnswer() } : flagsAnswer());
    });
  }

  for (const path of EVENT_PATHS) {
    app.post(path, async (c) => take(c, path));
    app.post(`${path}/`, async (c) => take(c, path));
  }
  async function take(c: Context, path: string) {
    const { events, keys } = eventsOf(await readBody(c));
    if (keys.size !== 1 || !keys.has(opts.apiKey)) {
      return refuse(c, "Every event must carry this project's key.");
    }
    opts.store.addEvents(`${path}/`, events);
    return c.json({ status: 1 });
  }

  return app;
}
