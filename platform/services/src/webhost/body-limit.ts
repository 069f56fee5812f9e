import { limitBody } from "../http/limits.ts";

/**
 * Body limit of every route of the web host's servers, and the most a packed body may unpack to; the
 * browser SDKs' envelopes and event batches (replay segments included, which they pack themselves)
 * stay far below.
 */
export const MAX_BODY = 8 * 1024 * 1024;

/** The limit as middleware, refusing with 413 and a `detail`. */
export const webBodyLimit = () =>
  limitBody(MAX_BODY, (c) => c.json({ detail: `The body is too large: the limit is ${MAX_BODY} bytes.` }, 413));
