import crypto from "node:crypto";
import fs from "node:fs";
import https from "node:https";
import path from "node:path";
import { gunzipSync } from "node:zlib";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { CloudMaterial } from "../src/init.ts";
import {
  ensureSigningKey,
  platformKey,
  publishUpdate,
  signingKeyFiles,
  startUpdateHost,
  type UpdateHost,
} from "../src/webhost/updates.ts";
import { tempCloud } from "./helpers.ts";

let cloud: CloudMaterial;
let host: UpdateHost;

beforeAll(async () => {
  cloud = await tempCloud();
  host = await startUpdateHost({
    dataDir: cloud.files.dir,
    port: 0,
    host: "127.0.0.1",
    publicHost: "localhost",
    tls: { cert: cloud.cert, key: cloud.key },
  });
});
afterAll(() => host?.close());

function get(url: string): Promise<{ status: number; body: Buffer }> {
  return new Promise((resolve, reject) => {
    https
      .get(url, { ca: cloud.cert }, (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => resolve({ status: res.statusCode ?? 0, body: Buffer.concat(chunks) }));
      })
      .on("error", reject);
  });
}

/** Checks a signature file as a Minisign verifier does, from the public key file alone. */
function verify(publicKeyFile: string, data: Buffer, signatureFile: string): string {
  const keyLine = Buffer.from(publicKeyFile.trim().split("\n")[1]!, "base64");
  const [, sigLine, trustedLine, globalLine] = signatureFile.trim().split("\n");
  const sig = Buffer.from(sigLine!, "base64");
  if (sig.subarray(0, 2).toString() !== "ED") throw new Error("not a hashed signature");
  if (!sig.subarray(2, 10).equals(keyLine.subarray(2, 10))) throw new Error("another key");
  const key = crypto.createPublicKey({
    key: { kty: "OKP", crv: "Ed25519", x: keyLine.subarray(10).toString("base64url") },
    format: "jwk",
  });
  const hash = crypto.createHash("blake2b512").update(data).digest();
  if (!crypto.verify(null, hash, key, sig.subarray(10))) throw new Error("bad signature");
  const trusted = trustedLine!.replace(/^trusted comment: /, "");
  if (!crypto.verify(null, Buffer.concat([sig.subarray(10), Buffer.from(trusted)]), key, Buffer.from(globalLine!, "base64")))
    throw new Error("bad trusted comment");
  return trusted;
}

describe("update signing and the update endpoint", () => {
  it("keeps one signing key whose public half is a 152-character setting, and never shares the secret file", () => {
    const first = ensureSigningKey(cloud.files.dir);
    const again = ensureSigningKey(cloud.files.dir);
    expect(again.publicKeyBase64).toBe(first.publicKeyBase64);
    expect(first.publicKeyBase64).toHaveLength(152);
    const files = signingKeyFiles(cloud.files.dir);
    expect(fs.statSync(files.secretFile).mode & 0o077).toBe(0);
    expect(fs.readFileSync(files.publicBase64File, "utf8").trim()).toBe(first.publicKeyBase64);
    expect(fs.readFileSync(files.secretFile, "utf8")).not.toContain(first.publicKeyBase64);
  });

  it("publishes a signed package that the endpoint serves over https, and a changed byte fails the check", async () => {
    const program = path.join(cloud.files.dir, "program");
    fs.writeFileSync(program, "#!/bin/sh\necho 0.4.79\n");
    const { manifest } = publishUpdate({ dataDir: cloud.files.dir, program, version: "0.4.79", notes: "Fixes" });

    const answered = await get(`${host.url}/api/update`);
    expect(answered.status).toBe(200);
    const served = JSON.parse(answered.body.toString());
    expect(served).toEqual(manifest);
    const entry = served.platforms[platformKey()];
    const pkg = await get(new URL(entry.url, `${host.url}/api/update`).toString());
    expect(pkg.status).toBe(200);
    expect(gunzipSync(pkg.body).toString()).toBe("#!/bin/sh\necho 0.4.79\n");

    const publicKeyFile = fs.readFileSync(signingKeyFiles(cloud.files.dir).publicFile, "utf8");
    const trusted = verify(publicKeyFile, pkg.body, entry.signature);
    expect(trusted.split("\t")).toContain("version:0.4.79");
    const changed = Buffer.from(pkg.body);
    changed[changed.length >> 1]! ^= 1;
    expect(() => verify(publicKeyFile, changed, entry.signature)).toThrow("bad signature");
    const edited = entry.signature.replace("version:0.4.79", "version:0.4.99");
    expect(() => verify(publicKeyFile, pkg.body, edited)).toThrow("bad trusted comment");
  });

  it.each([
    ["a version that is not semantic", { version: "0.4" }, "not a semantic version"],
    ["a program that was not built", { version: "0.4.80", program: "/nonexistent/quendelworth-notes" }, "build it first"],
  ])("refuses %s with a clear message", (_name, change, message) => {
    const program = path.join(cloud.files.dir, "program");
    expect(() => publishUpdate({ dataDir: cloud.files.dir, program, ...change })).toThrow(message);
  });
});
