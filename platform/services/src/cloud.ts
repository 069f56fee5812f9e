import http from "node:http";
import https from "node:https";
import { startAuthService, type AuthService } from "./auth/service.ts";
import { startBackend } from "./backend/index.ts";
import { appOrigins } from "./backend/origins.ts";
import {
  type CloudEndpoints,
  type CloudMaterial,
  certSpkiHash,
  endpointsFor,
  ensureCloudDir,
  writeBuildValues,
} from "./init.ts";
import { type AuthSettings, type CloudPorts, DEFAULT_PORTS, LISTEN_HOST, PUBLIC_HOST, defaultCloudDir } from "./settings.ts";
import { startSyncServer, type SyncServer } from "./sync-server.ts";
import { startWebHost } from "./webhost/index.ts";
import { startUpdateHost } from "./webhost/updates.ts";

export type LocalCloudOptions = {
  dir?: string;
  /** Port 0 picks a free port. */
  ports?: Partial<CloudPorts>;
  /** Turns on the loopback-only outbox endpoint of the authentication service. */
  testOutbox?: boolean;
  authSettings?: Partial<AuthSettings>;
  print?: (line: string) => void;
};

export type LocalCloud = {
  dir: string;
  ports: CloudPorts;
  endpoints: CloudEndpoints;
  /** The local certificate (PEM), to trust as an extra CA. */
  cert: string;
  /** Base64 SHA-256 of the certificate's public key, for Chromium's --ignore-certificate-errors-spki-list. */
  certSpki: string;
  secrets: CloudMaterial["secrets"];
  /** Codes sent so far, newest last. */
  outbox: AuthService["outbox"];
  stop(): Promise<void>;
};

function checkHealth(url: string, ca: string): Promise<boolean> {
  return new Promise((resolve) => {
    (url.startsWith("https:") ? https : http)
      .get(url, { ca, timeout: 2000 }, (res) => {
        res.resume();
        resolve(res.statusCode === 200);
      })
      .on("error", () => resolve(false))
      .on("timeout", function (this: { destroy(): void }) {
        this.destroy();
        resolve(false);
      });
  });
}

async function waitHealthy(name: string, url: string, ca: string, timeoutMs = 15_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await checkHealth(url, ca)) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`The ${name} did not become healthy at ${url} within ${timeoutMs / 1000} s.`);
}

/** Starts the sync server, the authentication service, the web host and the backend over one data folder. */
export async function startLocalCloud(opts: LocalCloudOptions = {}): Promise<LocalCloud> {
  const dir = opts.dir ?? defaultCloudDir();
  const print = opts.print ?? ((line: string) => console.log(line));
  const material = await ensureCloudDir(dir);
  const wanted: CloudPorts = { ...DEFAULT_PORTS, ...opts.ports };
  const tls = { cert: material.cert, key: material.key };

  const started: { close(): Promise<void> }[] = [];
  const stopAll = async () => {
    for (const service of started.reverse()) await service.close().catch(() => {});
  };
  try {
    const sync: SyncServer = await startSyncServer({
      dbFile: material.files.syncDb,
      apiKey: material.secrets.syncApiKey,
      tls,
      port: wanted.sync,
      log: print,
    });
    started.push(sync);

    const auth: AuthService = await startAuthService({
      dbFile: material.files.authDb,
      tls,
      port: wanted.auth,
      jwtPrivateJwk: material.secrets.jwtPrivateJwk,
      secretKey: material.secrets.authSecretKey,
      testOutbox: opts.testOutbox,
      settings: opts.authSettings,
      print,
    });
    started.push(auth);

    const web = await startWebHost({
      port: wanted.web,
      dataDir: dir,
      analyticsKey: material.secrets.posthogApiKey,
      errors: {
        port: wanted.errors,
        tls,
        publicKey: material.secrets.sentryPublicKey,
        project: material.secrets.sentryProject,
      },
      log: print,
    });
    started.push(web);

    // Callers that choose their own ports and leave this one out get a free one.
    const updates = await startUpdateHost({
      dataDir: dir,
      port: opts.ports && opts.ports.updates === undefined ? 0 : wanted.updates,
      host: LISTEN_HOST,
      publicHost: PUBLIC_HOST,
      tls,
    });
    started.push(updates);

    const authEndpoints = endpointsFor(material.secrets, { ...wanted, sync: sync.port, auth: auth.port });
    const backend = await startBackend({
      port: wanted.backend,
      dataDir: dir,
      auth: {
        url: authEndpoints.authUrl,
        jwksUrl: authEndpoints.jwksUrl,
        issuer: authEndpoints.issuer,
        secretKey: material.secrets.authSecretKey,
      },
      syncUrl: authEndpoints.jazzHost,
      ca: material.cert,
      allowedOrigins: appOrigins(web.url),
      log: print,
    });
    started.push(backend);

    const ports: CloudPorts = {
      ...wanted,
      sync: sync.port,
      auth: auth.port,
      backend: backend.port,
      web: web.port,
      errors: web.errorsPort,
      updates: updates.port,
    };
    const endpoints = writeBuildValues(material, ports);
    await waitHealthy("sync server", `https://localhost:${ports.sync}/health`, material.cert);
    await waitHealthy("authentication service", `${endpoints.authUrl}/v1/health`, material.cert);
    await waitHealthy("backend service", `${endpoints.backendUrl}/health`, material.cert);
    await waitHealthy("web host", `${endpoints.webUrl}/health`, material.cert);
    await waitHealthy("error-monitoring ingestion", `${endpoints.errorsUrl}/health`, material.cert);
    await waitHealthy("update endpoint", `${updates.url}/health`, material.cert);

    return {
      dir,
      ports,
      endpoints,
      cert: material.cert,
      certSpki: certSpkiHash(material.cert),
      secrets: material.secrets,
      outbox: auth.outbox,
      stop: stopAll,
    };
  } catch (error) {
    await stopAll();
    throw error;
  }
}
