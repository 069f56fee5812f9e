import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import WebSocket from "ws";
import { afterAll } from "vitest";
import { ensureCloudDir, type CloudMaterial } from "../src/init.ts";

/** A fresh data folder with its certificate and secrets, removed after the file's tests. */
export async function tempCloud(): Promise<CloudMaterial> {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qw-cloud-"));
  afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));
  return ensureCloudDir(dir);
}

/** A WebSocket class that trusts the local certificate, for sync clients in Node. */
export function trustingWebSocket(ca: string) {
  return class extends WebSocket {
    constructor(url: string | URL) {
      super(url, { ca });
    }
  };
}
