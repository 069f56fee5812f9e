import { getConnInfo } from "@hono/node-server/conninfo";
import type { Context } from "hono";
import { cors } from "hono/cors";

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return !!value && typeof value === "object" && !Array.isArray(value);
}

/** A stored JSON object; anything else reads as an empty one. */
export function parseJsonObject(text: string): Record<string, unknown> {
  try {
    const value = JSON.parse(text) as unknown;
    return isPlainObject(value) ? value : {};
  } catch {
    return {};
  }
}

/** A request body that must be a JSON object; an empty body reads as {}, anything else throws `bad()`. */
export async function readJsonObject(c: Context, bad: () => Error): Promise<Record<string, unknown>> {
  const text = await c.req.text();
  if (!text) return {};
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw bad();
  }
  if (!isPlainObject(value)) throw bad();
  return value;
}

export function isLoopback(address: string | undefined) {
  return address === "127.0.0.1" || address === "::1" || address === "::ffff:127.0.0.1";
}

/** Whether the request comes from this machine. */
export const fromLoopback = (c: Context) => isLoopback(getConnInfo(c).remote.address);

/**
 * Cross-origin access for browser callers: `origins` lists the allowed ones,
 * "any" answers each caller's own origin.
 */
export function crossOrigin(opts: {
  origins: string[] | "any";
  headers: string[];
  methods?: string[];
  expose?: string[];
  maxAge?: number;
}) {
  return cors({
    origin: opts.origins === "any" ? (origin) => origin : opts.origins,
    allowHeaders: opts.headers,
    ...(opts.methods ? { allowMethods: opts.methods } : {}),
    ...(opts.expose ? { exposeHeaders: opts.expose } : {}),
    ...(opts.maxAge !== undefined ? { maxAge: opts.maxAge } : {}),
  });
}
