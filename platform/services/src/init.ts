import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import * as jose from "jose";
import { type CloudPorts, PUBLIC_HOST } from "./settings.ts";

/** What the local cloud generates once and keeps in its data folder. */
export type CloudSecrets = {
  /** The sync server's API key, in the form of an e-mail address (20 characters). */
  syncApiKey: string;
  /** Admin secret of the authentication service, for the backend. */
  authSecretKey: string;
  /** Private signing key of the session tokens (JWK). */
  jwtPrivateJwk: jose.JWK;
  posthogApiKey: string;
  sentryPublicKey: string;
  sentryProject: string;
};

export type CloudFiles = {
  dir: string;
  certFile: string;
  keyFile: string;
  secretsFile: string;
  appEnvFile: string;
  backendEnvFile: string;
  syncDb: string;
  authDb: string;
};

export type CloudMaterial = {
  files: CloudFiles;
  secrets: CloudSecrets;
  cert: string;
  key: string;
};

const ALNUM = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

export function randomText(length: number, alphabet = ALNUM): string {
  let out = "";
  for (let i = 0; i < length; i++) out += alphabet[crypto.randomInt(alphabet.length)];
  return out;
}

export function cloudFiles(dir: string): CloudFiles {
  return {
    dir,
    certFile: path.join(dir, "tls", "cert.pem"),
    keyFile: path.join(dir, "tls", "key.pem"),
    secretsFile: path.join(dir, "secrets.json"),
    appEnvFile: path.join(dir, "app.env"),
    backendEnvFile: path.join(dir, "backend.env"),
    syncDb: path.join(dir, "sync", "sync.db"),
    authDb: path.join(dir, "auth", "auth.db"),
  };
}

/** Writes a private file atomically, readable by the owner only. */
function writePrivate(file: string, content: string) {
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  const tmp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(tmp, content, { mode: 0o600 });
  fs.renameSync(tmp, file);
}

// The certificate library is large and needed only when a certificate is made.
async function makeCertificate(): Promise<{ cert: string; key: string }> {
  const { default: selfsigned } = await import("selfsigned");
  const result = selfsigned.generate([{ name: "commonName", value: PUBLIC_HOST }], {
    days: 825,
    keySize: 2048,
    algorithm: "sha256",
    extensions: [
      // A leaf: trusted for its own host only, it can vouch for no other certificate.
      { name: "basicConstraints", cA: false, critical: true },
      { name: "keyUsage", digitalSignature: true, keyEncipherment: true, critical: true },
      { name: "extKeyUsage", serverAuth: true },
      {
        name: "subjectAltName",
        altNames: [
          { type: 2, value: PUBLIC_HOST },
          { type: 7, ip: "127.0.0.1" },
        ],
      },
    ],
  });
  return { cert: result.cert, key: result.private };
}

/** Whether the stored certificate is a CA one (made by an older version): it is made anew as a leaf. */
function isAuthority(certFile: string): boolean {
  try {
    return new crypto.X509Certificate(fs.readFileSync(certFile)).ca;
  } catch {
    return true;
  }
}

async function makeSecrets(): Promise<CloudSecrets> {
  const { privateKey } = await jose.generateKeyPair("RS256", { modulusLength: 2048, extractable: true });
  const jwk = await jose.exportJWK(privateKey);
  jwk.kid = `ins_${randomText(24)}`;
  jwk.alg = "RS256";
  jwk.use = "sig";
  return {
    syncApiKey: `${randomText(10, "abcdefghijklmnopqrstuvwxyz0123456789")}@local.dev`,
    authSecretKey: `sk_test_${randomText(40)}`,
    jwtPrivateJwk: jwk,
    posthogApiKey: `phc_${randomText(43)}`,
    sentryPublicKey: crypto.randomBytes(16).toString("hex"),
    sentryProject: String(1000000 + crypto.randomInt(8999999)),
  };
}

/**
 * Creates the data folder with its certificate and secrets on first use and
 * loads them afterwards. Nothing generated here is ever printed.
 */
export async function ensureCloudDir(dir: string): Promise<CloudMaterial> {
  const files = cloudFiles(dir);
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  if (!fs.existsSync(files.certFile) || !fs.existsSync(files.keyFile) || isAuthority(files.certFile)) {
    const { cert, key } = await makeCertificate();
    writePrivate(files.keyFile, key);
    writePrivate(files.certFile, cert);
  }
  if (!fs.existsSync(files.secretsFile)) {
    writePrivate(files.secretsFile, JSON.stringify(await makeSecrets(), null, 2));
  }
  let secrets: CloudSecrets;
  try {
    secrets = JSON.parse(fs.readFileSync(files.secretsFile, "utf8")) as CloudSecrets;
  } catch (error) {
    throw new Error(
      `The local cloud's secrets file ${files.secretsFile} is unreadable (${String(error)}). ` +
        "Delete the data folder to start afresh.",
    );
  }
  fs.mkdirSync(path.dirname(files.syncDb), { recursive: true, mode: 0o700 });
  fs.mkdirSync(path.dirname(files.authDb), { recursive: true, mode: 0o700 });
  return {
    files,
    secrets,
    cert: fs.readFileSync(files.certFile, "utf8"),
    key: fs.readFileSync(files.keyFile, "utf8"),
  };
}

/** The publishable key names the authentication service's host: prefix, then base64 of "host$". */
export function publishableKeyFor(authHost: string): string {
  return `pk_test_${Buffer.from(`${authHost}$`).toString("base64")}`;
}

/** Base64 SHA-256 of the certificate's public key, for browsers' SPKI allow lists. */
export function certSpkiHash(certPem: string): string {
  const der = new crypto.X509Certificate(certPem).publicKey.export({ type: "spki", format: "der" });
  return crypto.createHash("sha256").update(der).digest("base64");
}

export type CloudEndpoints = {
  syncUrl: string;
  authUrl: string;
  jwksUrl: string;
  issuer: string;
  backendUrl: string;
  webUrl: string;
  errorsUrl: string;
  jazzHost: string;
  publishableKey: string;
  /** The update endpoint on the web host's https side, which the desktop program asks. */
  updatesUrl: string;
};

export function endpointsFor(secrets: CloudSecrets, ports: CloudPorts): CloudEndpoints {
  const authUrl = `https://${PUBLIC_HOST}:${ports.auth}`;
  const syncUrl = `wss://${PUBLIC_HOST}:${ports.sync}/`;
  return {
    syncUrl,
    authUrl,
    jwksUrl: `${authUrl}/.well-known/jwks.json`,
    issuer: authUrl,
    backendUrl: `http://${PUBLIC_HOST}:${ports.backend}`,
    webUrl: `http://${PUBLIC_HOST}:${ports.web}`,
    errorsUrl: `https://${PUBLIC_HOST}:${ports.errors}`,
    jazzHost: `${syncUrl}?key=${secrets.syncApiKey}`,
    publishableKey: publishableKeyFor(`${PUBLIC_HOST}:${ports.auth}`),
    updatesUrl: `https://${PUBLIC_HOST}:${ports.updates}/api/update`,
  };
}

/** Writes the web app's "dev" build values and the backend's settings. */
export function writeBuildValues(material: CloudMaterial, ports: CloudPorts): CloudEndpoints {
  const { files, secrets } = material;
  const ep = endpointsFor(secrets, ports);
  const appEnv = {
    QW_ENVIRONMENT: "dev",
    QW_CLERK_PUBLISHABLE_KEY: ep.publishableKey,
    QW_POSTHOG_API_KEY: secrets.posthogApiKey,
    QW_SENTRY_DSN: `https://${secrets.sentryPublicKey}@${PUBLIC_HOST}:${ports.errors}/${secrets.sentryProject}`,
    QW_JAZZ_HOST: ep.jazzHost,
    // every address the app needs, from the ports in force: without them it would call the default ports
    QW_VORNAK_URL: ep.backendUrl,
    QW_WEB_HOST: ep.webUrl,
    // the desktop program's build takes its update endpoint from here too
    QW_UPDATER_ENDPOINT: ep.updatesUrl,
  };
  const backendEnv = {
    QW_AUTH_URL: ep.authUrl,
    QW_AUTH_SECRET_KEY: secrets.authSecretKey,
    QW_AUTH_JWKS_URL: ep.jwksUrl,
    QW_AUTH_ISSUER: ep.issuer,
    QW_JAZZ_HOST: ep.jazzHost,
    QW_CLOUD_CA_FILE: files.certFile,
  };
  const format = (values: Record<string, string>) =>
    Object.entries(values)
      .map(([k, v]) => `${k}=${v}`)
      .join("\n") + "\n";
  writePrivate(files.appEnvFile, format(appEnv));
  writePrivate(files.backendEnvFile, format(backendEnv));
  return ep;
}
