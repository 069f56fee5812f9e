import { gunzipSync, inflateSync } from "node:zlib";
import type { Context, MiddlewareHandler } from "hono";
import { bodyLimit } from "hono/body-limit";

// Limits on what a caller may make a service read: a request body is never read past its limit,
// and a packed body never unpacks past it.

/**
 * Refuses every body larger than `maxSize` bytes with `answer` (a 413 in the service's own shape).
 * Nothing past the limit is kept: after the answer the server discards what the caller still sends
 * for a short, bounded while (so the caller can read the answer) and then closes the connection.
 */
export function limitBody(maxSize: number, answer: (c: Context) => Response): MiddlewareHandler {
  const limit = bodyLimit({ maxSize, onError: answer });
  return async (c, next) => {
    // GET and HEAD bodies are never read; one that declares more than the limit ends its connection
    if (!c.req.raw.body && Number(c.req.header("content-length") ?? 0) > maxSize) {
      c.header("Connection", "close");
      return answer(c);
    }
    return limit(c, next);
  };
}

/** A packed body that would unpack past its limit. */
export class UnpackedTooLarge extends Error {
  constructor(readonly limit: number) {
    super(`The body unpacks to more than ${limit} bytes.`);
    this.name = "UnpackedTooLarge";
  }
}

/** Unpacks gzip or deflate bytes, stopping at `maxOutput` bytes (UnpackedTooLarge past it). */
export function unpackLimited(bytes: Uint8Array, format: "gzip" | "deflate", maxOutput: number): Buffer {
  try {
    return format === "gzip" ? gunzipSync(bytes, { maxOutputLength: maxOutput }) : inflateSync(bytes, { maxOutputLength: maxOutput });
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === "ERR_BUFFER_TOO_LARGE") throw new UnpackedTooLarge(maxOutput);
    throw error;
  }
}
