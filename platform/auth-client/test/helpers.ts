import fs from "node:fs";
import { request } from "node:https";
import os from "node:os";
import path from "node:path";
import { startLocalCloud, type LocalCloud } from "@quendelworth/local-cloud";
import { afterAll, beforeAll } from "vitest";
import type { ClerkTransport } from "../src/clerk.ts";

/** A local cloud in a temp folder on free ports, with the test outbox, for the file's tests. */
export function useLocalCloud(): () => LocalCloud {
  let cloud: LocalCloud | undefined;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qw-auth-client-"));
  beforeAll(async () => {
    cloud = await startLocalCloud({ dir, ports: { sync: 0, auth: 0, backend: 0, web: 0, errors: 0 }, testOutbox: true, print: () => {} });
  });
  afterAll(async () => {
    await cloud?.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  return () => cloud!;
}

/** fetch over https trusting the local certificate. */
export function trustingFetch(ca: string): ClerkTransport["fetch"] {
  return (url, init) =>
    new Promise((resolve, reject) => {
      const req = request(url, { method: init.method ?? "GET", headers: init.headers as Record<string, string>, ca }, (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (c: Buffer) => chunks.push(c));
        res.on("end", () => {
          const headers = new Headers();
          for (const [k, v] of Object.entries(res.headers)) if (typeof v === "string") headers.set(k, v);
          resolve(new Response(chunks.length ? Buffer.concat(chunks) : null, { status: res.statusCode ?? 0, headers }));
        });
      });
      req.on("error", reject);
      if (typeof init.body === "string") req.write(init.body);
      req.end();
    });
}

export function memoryTransport(ca: string): ClerkTransport & { token: string | null } {
  const t = {
    token: null as string | null,
    fetch: trustingFetch(ca),
    getClientToken: async () => t.token,
    setClientToken: async (token: string) => {
      t.token = token;
    },
  };
  return t;
}

export function lastCode(cloud: LocalCloud, email: string): string {
  const mine = cloud.outbox.filter((m) => m.to.toLowerCase() === email.toLowerCase());
  const code = mine.at(-1)?.code;
  if (!code) throw new Error(`no code was sent to ${email}`);
  return code;
}
