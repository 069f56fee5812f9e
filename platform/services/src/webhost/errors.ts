import { Hono, type Context } from "hono";
import { UnpackedTooLarge, unpackLimited } from "../http/limits.ts";
import { EnvelopeError, parseEnvelope } from "./envelope.ts";
import type { TelemetryStore } from "./store.ts";

/** The key a request presents: the query's `sentry_key`, the auth header's, or the envelope header's address. */
function presentedKey(c: Context, header: Record<string, unknown> | undefined): string | undefined {
  const query = c.req.query("sentry_key");
  if (query) return query;
  const auth = c.req.header("x-sentry-auth")?.match(/sentry_key=([^,\s]+)/)?.[1];
  if (auth) return auth;
  if (typeof header?.dsn === "string") {
    try {
      return new URL(header.dsn).username || undefined;
    } catch {
      return undefined;
    }
  }
  return undefined;
}

function unpack(bytes: Buffer, encoding: string | undefined, maxUnpacked: number): Buffer {
  if (!encoding || encoding === "identity") return bytes;
  if (encoding === "gzip" || encoding === "deflate") return unpackLimited(bytes, encoding, maxUnpacked);
  throw new EnvelopeError(`The content encoding "${encoding}" is not supported.`);
}

/**
 * The error-monitoring ingestion: POST /api/<project>/envelope/ with the
 * project's public key. Envelopes are stored as parsed.
 */
export function errorRoutes(opts: {
  publicKey: string;
  project: string;
  store: TelemetryStore;
  log: (line: string) => void;
  /** The most a packed body may unpack to. */
  maxBody: number;
}) {
  const app = new Hono({ strict: false });
  const detail = (c: Context, status: 400 | 401 | 404 | 413, text: string) => c.json({ detail: text }, status);

  app.post("/api/:project/envelope", async (c) => {
    if (c.req.param("project") !== opts.project) return detail(c, 404, "Unknown project: check the project number of the DSN.");
    let envelope;
    try {
      const bytes = unpack(Buffer.from(await c.req.arrayBuffer()), c.req.header("content-encoding")?.toLowerCase(), opts.maxBody);
      envelope = parseEnvelope(bytes);
    } catch (error) {
      if (error instanceof UnpackedTooLarge) return detail(c, 413, error.message);
      const why = error instanceof EnvelopeError ? error.message : "The body does not unpack.";
      return detail(c, 400, `Not an envelope: ${why}`);
    }
    if (presentedKey(c, envelope.header) !== opts.publicKey) {
      return detail(c, 401, "Missing or unknown public key: check the DSN's key.");
    }
    opts.store.addEnvelope(opts.project, envelope);
    const id = typeof envelope.header.event_id === "string" ? envelope.header.event_id : undefined;
    return c.json(id ? { id } : {});
  });

  return app;
}
