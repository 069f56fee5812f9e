import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { Hono } from "hono";
import { closeOnce, closeServer, portOf, serveApp } from "../http/server.ts";
import { webBodyLimit } from "./body-limit.ts";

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

// ---- signing ------------------------------------------------------------------------------

/** Where the update signing key lives in the local cloud's data folder. */
export function signingKeyFiles(dataDir: string) {
  const dir = path.join(dataDir, "update-signing");
  return {
    dir,
    /** The private key (PKCS #8 PEM) and its 8-byte key id; owner-only. */
    secretFile: path.join(dir, "secret-key.json"),
    /** The Minisign public key file. */
    publicFile: path.join(dir, "public-key.txt"),
    /** Its base64 text: the shell's update public key setting. */
    publicBase64File: path.join(dir, "public-key.b64"),
  };
}

export type SigningKey = { keyId: Buffer; privateKey: crypto.KeyObject; publicKeyFile: string; publicKeyBase64: string };

function minisignPublicKey(keyId: Buffer, publicKey: crypto.KeyObject) {
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x as string, "base64url");
  const idHex = Buffer.from(keyId).reverse().toString("hex").toUpperCase();
  return `untrusted comment: minisign public key ${idHex}\n${Buffer.concat([Buffer.from("Ed"), keyId, raw]).toString("base64")}\n`;
}

function writeFileAtomic(file: string, content: string | Uint8Array, mode: number) {
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  const tmp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(tmp, content, { mode });
  fs.renameSync(tmp, file);
}

/** The local cloud's update signing key; made on first use and kept in the data folder. */
export function ensureSigningKey(dataDir: string): SigningKey {
  const files = signingKeyFiles(dataDir);
  let keyId: Buffer;
  let privateKey: crypto.KeyObject;
  if (fs.existsSync(files.secretFile)) {
    const stored = JSON.parse(fs.readFileSync(files.secretFile, "utf8")) as { keyId: string; privateKeyPem: string };
    keyId = Buffer.from(stored.keyId, "hex");
    privateKey = crypto.createPrivateKey(stored.privateKeyPem);
  } else {
    keyId = crypto.randomBytes(8);
    privateKey = crypto.generateKeyPairSync("ed25519").privateKey;
    const privateKeyPem = privateKey.export({ format: "pem", type: "pkcs8" }) as string;
    writeFileAtomic(files.secretFile, JSON.stringify({ keyId: keyId.toString("hex"), privateKeyPem }), 0o600);
  }
  const publicKeyFile = minisignPublicKey(keyId, crypto.createPublicKey(privateKey));
  const publicKeyBase64 = Buffer.from(publicKeyFile).toString("base64");
  if (!fs.existsSync(files.publicBase64File) || fs.readFileSync(files.publicBase64File, "utf8").trim() !== publicKeyBase64) {
    writeFileAtomic(files.publicFile, publicKeyFile, 0o644);
    writeFileAtomic(files.publicBase64File, `${publicKeyBase64}\n`, 0o644);
  }
  return { keyId, privateKey, publicKeyFile, publicKeyBase64 };
}

/**
 * A Minisign signature file over `data`: the BLAKE2b-512 hash is signed, and the trusted
 * comment is signed together with that signature.
 */
export function minisign(key: SigningKey, data: Uint8Array, trustedComment: string): string {
  if (/[\r\n]/.test(trustedComment)) throw new Error("A trusted comment is one line.");
  const hash = crypto.createHash("blake2b512").update(data).digest();
  const signature = crypto.sign(null, hash, key.privateKey);
  const global = crypto.sign(null, Buffer.concat([signature, Buffer.from(trustedComment)]), key.privateKey);
  return [
    "untrusted comment: signature from the local cloud's update key",
    Buffer.concat([Buffer.from("ED"), key.keyId, signature]).toString("base64"),
    `trusted comment: ${trustedComment}`,
    global.toString("base64"),
    "",
  ].join("\n");
}

const VERSION = /^\d+\.\d+\.\d+(?:-[0-9A-Za-z.-]+)?(?:\+[0-9A-Za-z.-]+)?$/;

export function platformKey(arch: string = os.arch()): string {
  return `linux-${arch === "x64" ? "x86_64" : arch === "arm64" ? "aarch64" : arch}`;
}

/**
 * Packs a built program as one gzip file, signs it and writes it with its manifest into the
 * updates folder, so that /api/update offers it.
 */
export function publishUpdate(opts: { dataDir: string; program: string; version: string; notes?: string; now?: Date }) {
  if (!VERSION.test(opts.version)) throw new Error(`"${opts.version}" is not a semantic version such as 0.4.79.`);
  let program: Buffer;
  try {
    program = fs.readFileSync(opts.program);
  } catch (error) {
    throw new Error(`Can't read the program ${opts.program} (${(error as Error).message}); build it first with make.`);
  }
  const key = ensureSigningKey(opts.dataDir);
  const dir = path.join(opts.dataDir, "updates");
  const platform = platformKey();
  const name = `quendelworth-notes-${opts.version}-${platform}.gz`;
  const packed = zlib.gzipSync(program, { level: 9 });
  const now = opts.now ?? new Date();
  const trusted = `timestamp:${Math.floor(now.getTime() / 1000)}\tfile:${name}\tversion:${opts.version}`;
  const signature = minisign(key, packed, trusted);
  writeFileAtomic(path.join(dir, name), packed, 0o644);
  writeFileAtomic(path.join(dir, `${name}.minisig`), signature, 0o644);
  const manifest = {
    version: opts.version,
    notes: opts.notes ?? "",
    pub_date: now.toISOString(),
    platforms: { [platform]: { url: `/api/update/${name}`, signature } },
  };
  writeFileAtomic(path.join(dir, MANIFEST_FILE), `${JSON.stringify(manifest, null, 2)}\n`, 0o644);
  return { manifest, packageFile: path.join(dir, name), publicKeyBase64: key.publicKeyBase64 };
}

// ---- the https side of the web host that the shell's updater asks ----------------------------

export type UpdateHost = { url: string; port: number; close(): Promise<void> };

/** Serves /api/update over TLS with the local certificate. */
export async function startUpdateHost(opts: { dataDir: string; port: number; host: string; publicHost: string; tls: { cert: string; key: string } }): Promise<UpdateHost> {
  const app = new Hono({ strict: false });
  app.use("*", webBodyLimit());
  app.get("/health", (c) => c.json({ status: "ok" }));
  app.route("/api/update", updateRoutes({ dir: path.join(opts.dataDir, "updates") }));
  app.notFound((c) => c.json({ error: `Nothing here: ${c.req.path}` }, 404));
  const server = await serveApp(app, { port: opts.port, host: opts.host, tls: opts.tls });
  const port = portOf(server);
  return { url: `https://${opts.publicHost}:${port}`, port, close: closeOnce(() => closeServer(server)) };
}
