import { request as httpsRequest } from "node:https";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import WebSocket from "ws";
import { afterAll } from "vitest";
import { startAuthService, type AuthServiceOptions } from "../src/auth/service.ts";
import { ensureCloudDir, type CloudMaterial } from "../src/init.ts";

/** A fresh data folder with its certificate and secrets, removed after the file's tests. */
export async function tempCloud(): Promise<CloudMaterial> {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qw-cloud-"));
  afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));
  return ensureCloudDir(dir);
}

/** The authentication service on a free port with a data folder's keys, quiet. */
export function startAuthFor(cloud: CloudMaterial, over: Partial<AuthServiceOptions> = {}) {
  return startAuthService({
    dbFile: cloud.files.authDb,
    tls: { cert: cloud.cert, key: cloud.key },
    port: 0,
    jwtPrivateJwk: cloud.secrets.jwtPrivateJwk,
    secretKey: cloud.secrets.authSecretKey,
    print: () => {},
    ...over,
  });
}

/** A WebSocket class that trusts the local certificate, for sync clients in Node. */
export function trustingWebSocket(ca: string) {
  return class extends WebSocket {
    constructor(url: string | URL) {
      super(url, { ca });
    }
  };
}

export type Reply = { status: number; body: any; headers: Record<string, string | string[] | undefined> };

/** A bare HTTPS caller of the authentication service that keeps one client token, like a browser. */
export function authCaller(baseUrl: string, ca: string) {
  let token: string | undefined;
  const call = (method: string, path: string, body?: unknown, headers: Record<string, string> = {}) =>
    new Promise<Reply>((resolve, reject) => {
      const req = httpsRequest(
        new URL(path, baseUrl),
        {
          method,
          ca,
          headers: {
            ...(body !== undefined ? { "content-type": "application/json" } : {}),
            ...(token ? { authorization: token } : {}),
            ...headers,
          },
        },
        (res) => {
          let data = "";
          res.setEncoding("utf8");
          res.on("data", (c) => (data += c));
          res.on("end", () => {
            const issued = res.headers.authorization;
            if (typeof issued === "string") token = issued;
            resolve({ status: res.statusCode ?? 0, body: data ? JSON.parse(data) : null, headers: res.headers });
          });
        },
      );
      req.on("error", reject);
      if (body !== undefined) req.write(JSON.stringify(body));
      req.end();
    });
  return { call, get token() { return token; }, set token(t: string | undefined) { token = t; } };
}
