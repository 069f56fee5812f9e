import path from "node:path";
import { fileURLToPath } from "node:url";

export type CloudPorts = {
  sync: number;
  auth: number;
  backend: number;
  web: number;
  errors: number;
};

export const DEFAULT_PORTS: CloudPorts = {
  sync: 4200,
  auth: 4300,
  backend: 8791,
  web: 5173,
  errors: 4400,
};

/** Every service listens on loopback only. */
export const LISTEN_HOST = "127.0.0.1";
/** Host name the certificate is made for and the clients use. */
export const PUBLIC_HOST = "localhost";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");

export function defaultCloudDir(env: NodeJS.ProcessEnv = process.env): string {
  return env.QW_CLOUD_DIR ? path.resolve(env.QW_CLOUD_DIR) : path.join(repoRoot, ".local-cloud");
}

function portFrom(env: NodeJS.ProcessEnv, name: string, fallback: number): number {
  const raw = env[name];
  if (raw === undefined || raw === "") return fallback;
  const port = Number(raw);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    throw new Error(`${name} must be a port number between 0 and 65535, got "${raw}"`);
  }
  return port;
}

export function portsFromEnv(env: NodeJS.ProcessEnv = process.env): CloudPorts {
  return {
    sync: portFrom(env, "QW_SYNC_PORT", DEFAULT_PORTS.sync),
    auth: portFrom(env, "QW_AUTH_PORT", DEFAULT_PORTS.auth),
    backend: portFrom(env, "QW_BACKEND_PORT", DEFAULT_PORTS.backend),
    web: portFrom(env, "QW_WEB_PORT", DEFAULT_PORTS.web),
    errors: portFrom(env, "QW_ERRORS_PORT", DEFAULT_PORTS.errors),
  };
}

/** Lifetimes and limits of the authentication service. */
export type AuthSettings = {
  codeTtlMs: number;
  maxCodeAttempts: number;
  sessionTtlMs: number;
  tokenTtlSec: number;
  templates: string[];
};

export const DEFAULT_AUTH_SETTINGS: AuthSettings = {
  codeTtlMs: 10 * 60_000,
  maxCodeAttempts: 5,
  sessionTtlMs: 7 * 24 * 3600_000,
  tokenTtlSec: 60,
  templates: ["qw-main"],
};
