import path from "node:path";
import { repoRoot } from "./repo-root.ts";

export type CloudPorts = {
  sync: number;
  auth: number;
  backend: number;
  web: number;
  errors: number;
  /** The web host's https side, where the shell asks for updates. */
  updates: number;
};

export const DEFAULT_PORTS: CloudPorts = {
  sync: 4200,
  auth: 4300,
  backend: 8791,
  web: 5173,
  errors: 4400,
  updates: 4443,
};

/** Every service listens on loopback only. */
export const LISTEN_HOST = "127.0.0.1";
/** Host name the certificate is made for and the clients use. */
export const PUBLIC_HOST = "localhost";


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
    updates: portFrom(env, "QW_UPDATES_PORT", DEFAULT_PORTS.updates),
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

/** The assistant's model and web search; with no model endpoint the built-in offline model answers. */
export type AiSettings = {
  /** An OpenAI-compatible endpoint, e.g. "http://127.0.0.1:11434/v1". */
  baseUrl?: string;
  model?: string;
  apiKey?: string;
  /** A search endpoint answering JSON in the SearXNG form (`?q=…&format=json`). */
  webSearchUrl?: string;
  /** How long the model endpoint may stay silent, for its first chunk and between chunks, before a turn fails. */
  idleSeconds?: number;
};

export const DEFAULT_AI_IDLE_SECONDS = 60;

const httpUrlSetting = (env: NodeJS.ProcessEnv, name: string): string | undefined => {
  const raw = env[name]?.trim();
  if (!raw) return undefined;
  if (!URL.canParse(raw) || !/^https?:$/.test(new URL(raw).protocol)) {
    throw new Error(`${name} must be an http or https address such as http://127.0.0.1:8080/v1, got "${raw}"`);
  }
  return raw.replace(/\/+$/, "");
};

export function aiSettingsFromEnv(env: NodeJS.ProcessEnv = process.env): AiSettings {
  const baseUrl = httpUrlSetting(env, "QW_AI_BASE_URL");
  const model = env.QW_AI_MODEL?.trim() || undefined;
  if (baseUrl && !model) throw new Error("QW_AI_MODEL must name the model to use at QW_AI_BASE_URL");
  const idle = env.QW_AI_IDLE_SECONDS?.trim();
  const idleSeconds = idle ? Number(idle) : undefined;
  if (idleSeconds !== undefined && !(Number.isFinite(idleSeconds) && idleSeconds > 0)) {
    throw new Error(`QW_AI_IDLE_SECONDS must be a number of seconds above 0, got "${idle}"`);
  }
  return {
    ...(baseUrl ? { baseUrl } : {}),
    ...(model ? { model } : {}),
    ...(env.QW_AI_API_KEY ? { apiKey: env.QW_AI_API_KEY } : {}),
    ...(httpUrlSetting(env, "QW_WEB_SEARCH_URL") ? { webSearchUrl: httpUrlSetting(env, "QW_WEB_SEARCH_URL") } : {}),
    ...(idleSeconds !== undefined ? { idleSeconds } : {}),
  };
}
