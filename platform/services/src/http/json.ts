import type { Context } from "hono";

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
