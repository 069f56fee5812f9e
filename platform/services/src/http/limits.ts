import { gunzipSync, inflateSync } from "node:zlib";
import type { Context, MiddlewareHandler } from "hono";
import { ServiceError } from "./errors.ts";

// Limits on what a caller may make a service read: a request body is never read past its limit,
// and a packed body never unpacks past it.

/**
 * Refuses every body larger than `maxSize` bytes with `answer` (a 413 in the service's own shape).
 * A declared length is judged before anything is read; a body of unknown length is read only up to
 * the limit. Nothing past the limit is kept: after the answer the server discards what the caller
 * still sends for a short, bounded while (so the caller can read the answer), then closes.
 */
export function limitBody(maxSize: number, answer: (c: Context) => Response): MiddlewareHandler {
  return async (c, next) => {
    const raw = c.req.raw;
    const declared = raw.headers.get("content-length");
    if (declared !== null && !raw.headers.has("transfer-encoding")) {
      if (Number(declared) <= maxSize) return next();
      // a GET or HEAD body is never read: its connection ends with the answer
      if (!raw.body) c.header("Connection", "close");
      return answer(c);
    }
    if (!raw.body) return next();
    const reader = raw.body.getReader();
    const chunks: Uint8Array[] = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > maxSize) return answer(c);
      chunks.push(value);
    }
    // the body read, as a request of its own (a request whose body was read cannot be copied)
    c.req.raw = new Request(raw.url, { method: raw.method, headers: raw.headers, body: Buffer.concat(chunks), signal: raw.signal });
    return next();
  };
}

/** A packed body that would unpack past its limit. */
export class UnpackedTooLarge extends ServiceError {
  constructor(readonly limit: number) {
    super(413, `The body unpacks to more than ${limit} bytes.`);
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
