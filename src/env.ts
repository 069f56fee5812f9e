import { assert } from "@quendelworth/utils";

// Build values, compiled in from the build's env file (see vite.config.ts).

export type Environment = "prod" | "stg" | "dev";
const ENVIRONMENTS: readonly Environment[] = ["prod", "stg", "dev"];

const raw = {
  ENVIRONMENT: import.meta.env.QW_ENVIRONMENT ?? "",
  CLERK_PUBLISHABLE_KEY: import.meta.env.QW_CLERK_PUBLISHABLE_KEY ?? "",
  POSTHOG_API_KEY: import.meta.env.QW_POSTHOG_API_KEY ?? "",
  SENTRY_DSN: import.meta.env.QW_SENTRY_DSN ?? "",
  JAZZ_HOST: import.meta.env.QW_JAZZ_HOST ?? "",
};

assert(raw.ENVIRONMENT, "no ENVIRONMENT found");
assert(raw.CLERK_PUBLISHABLE_KEY, "no CLERK_PUBLISHABLE_KEY found");
assert(raw.POSTHOG_API_KEY, "no POSTHOG_API_KEY found");
assert(raw.SENTRY_DSN, "no SENTRY_DSN found");
assert(raw.JAZZ_HOST, "no JAZZ_HOST found");
assert(
  (ENVIRONMENTS as readonly string[]).includes(raw.ENVIRONMENT),
  `unknown ENVIRONMENT "${raw.ENVIRONMENT}": expected prod, stg or dev`,
);

export const ENVIRONMENT = raw.ENVIRONMENT as Environment;
export const CLERK_PUBLISHABLE_KEY: string = raw.CLERK_PUBLISHABLE_KEY;
export const POSTHOG_API_KEY: string = raw.POSTHOG_API_KEY;
export const SENTRY_DSN: string = raw.SENTRY_DSN;
export const JAZZ_HOST: string = raw.JAZZ_HOST;

type Addresses = { vornak: string; webHost: string; edgeRpc: string };

// Deployment settings; the env file may override each of them.
const ADDRESSES: Record<Environment, Addresses> = {
  prod: {
    vornak: "https://api.quendelworth.com",
    webHost: "https://quendelworth.com",
    edgeRpc: "https://edge.quendelworth.com",
  },
  stg: {
    vornak: "https://api.stg.quendelworth.com",
    webHost: "https://stg.quendelworth.com",
    edgeRpc: "https://edge.stg.quendelworth.com",
  },
  dev: {
    vornak: "http://localhost:8791",
    webHost: "http://localhost:5173",
    edgeRpc: "http://localhost:8790",
  },
};

const PROD_WEB_HOST = ADDRESSES.prod.webHost;
const orDefault = (value: string | undefined, fallback: string) => (value ? value : fallback);

const addresses = ADDRESSES[ENVIRONMENT];
const WEB_HOST = orDefault(import.meta.env.QW_WEB_HOST, addresses.webHost);

export const VORNAK_URL = orDefault(import.meta.env.QW_VORNAK_URL, addresses.vornak);
export const TRPC_URL = `${VORNAK_URL}/trpc`;
export const EDGE_RPC_URL = orDefault(import.meta.env.QW_EDGE_RPC_URL, addresses.edgeRpc);
export const WEB_APP_URL = `${WEB_HOST}/app/ws`;
export const PROFILE_URL = `${WEB_HOST}/app/profile`;
export const POSTHOG_HOST = `${WEB_HOST}/dada`;
/** Base address of the favicon service the chat's source chips ask for icons (path "/s2/favicons"). */
export const FAVICON_SERVICE_URL = orDefault(import.meta.env.QW_FAVICON_URL, WEB_HOST);
export const POSTHOG_UI_HOST = orDefault(import.meta.env.QW_POSTHOG_UI_HOST, "https://eu.posthog.com");
export const TOS_URL = `${PROD_WEB_HOST}/legal/terms-of-service`;
export const PRIVACY_URL = `${PROD_WEB_HOST}/legal/privacy-policy`;

/** The error-monitoring project number: a setting, by default the path of `SENTRY_DSN`. */
export const SENTRY_PROJECT_ID = orDefault(import.meta.env.QW_SENTRY_PROJECT_ID, sentryProjectFromDsn(SENTRY_DSN));

function sentryProjectFromDsn(dsn: string): string {
  try {
    return new URL(dsn).pathname.split("/").filter(Boolean).pop() ?? "";
  } catch {
    return "";
  }
}

export const APP_NAME = "@quendelworth/frontend-native-2";
export const APP_VERSION = "0.4.78";
export const APP_RELEASE = `${APP_NAME}@${APP_VERSION}`;

/** The product's one-line slogan, the page's description. */
export const APP_SLOGAN = "Your work journal with an AI assistant";
