import { getConnInfo } from "@hono/node-server/conninfo";
import type { Context } from "hono";
import { cors } from "hono/cors";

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
