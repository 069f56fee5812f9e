import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import selfsigned from "selfsigned";
import { afterAll, describe, expect, it } from "vitest";
import { cloudFiles, ensureCloudDir } from "../src/init.ts";

function freshDir(): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qw-cert-"));
  afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

describe("the local cloud's certificate", () => {
  it("is a leaf for localhost that can sign no other certificate", async () => {
    const material = await ensureCloudDir(freshDir());
    const cert = new crypto.X509Certificate(material.cert);
    expect(cert.ca).toBe(false);
    expect(cert.checkHost("localhost")).toBe("localhost");
    expect(cert.checkIP("127.0.0.1")).toBe("127.0.0.1");
    expect(cert.keyUsage ?? []).not.toContain("keyCertSign");
  });

  it("replaces a CA certificate left by an older version and keeps a leaf as it is", async () => {
    const dir = freshDir();
    const files = cloudFiles(dir);
    const old = selfsigned.generate([{ name: "commonName", value: "localhost" }], {
      keySize: 2048,
      algorithm: "sha256",
      extensions: [{ name: "basicConstraints", cA: true, critical: true }],
    });
    fs.mkdirSync(path.dirname(files.certFile), { recursive: true });
    fs.writeFileSync(files.certFile, old.cert);
    fs.writeFileSync(files.keyFile, old.private);
    const first = await ensureCloudDir(dir);
    expect(new crypto.X509Certificate(first.cert).ca).toBe(false);
    const second = await ensureCloudDir(dir);
    expect(second.cert).toBe(first.cert);
  });
});
