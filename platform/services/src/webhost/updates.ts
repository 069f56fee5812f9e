import fs from "node:fs";
import path from "node:path";
import { Hono } from "hono";

export const MANIFEST_FILE = "manifest.json";

const TYPES: Record<string, string> = {
  ".json": "application/json",
  ".sig": "text/plain; charset=utf-8",
  ".minisig": "text/plain; charset=utf-8",
};

/**
 * The update endpoint: GET /api/update answers the manifest placed in the
 * updates folder, or 204 when there is none; GET /api/update/<file> serves a
 * package (or its signature) from the same folder.
 */
export function updateRoutes(opts: { dir: string }) {
  const app = new Hono({ strict: false });

  app.get("/", (c) => {
    const file = path.join(opts.dir, MANIFEST_FILE);
    let text: string;
    try {
      text = fs.readFileSync(file, "utf8");
    } catch {
      return c.body(null, 204);
    }
    try {
      JSON.parse(text);
    } catch {
      return c.json({ error: `The update manifest ${file} is not valid JSON. Fix or remove it.` }, 500);
    }
    return c.body(text, 200, { "content-type": "application/json", "cache-control": "no-store" });
  });

  app.get("/:file", (c) => {
    const name = c.req.param("file");
    // Plain names only: nothing outside the folder is ever served.
    if (name !== path.basename(name) || name.startsWith(".")) return c.json({ error: "No such update file." }, 404);
    const file = path.join(opts.dir, name);
    let data: Buffer;
    try {
      data = fs.readFileSync(file);
    } catch {
      return c.json({ error: `No update file named ${name}.` }, 404);
    }
    const type = TYPES[path.extname(name)] ?? "application/octet-stream";
    return c.body(new Uint8Array(data), 200, { "content-type": type, "content-length": String(data.length) });
  });

  return app;
}
