/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly QW_ENVIRONMENT?: string;
  readonly QW_CLERK_PUBLISHABLE_KEY?: string;
  readonly QW_POSTHOG_API_KEY?: string;
  readonly QW_SENTRY_DSN?: string;
  readonly QW_JAZZ_HOST?: string;
  readonly QW_VORNAK_URL?: string;
  readonly QW_WEB_HOST?: string;
  readonly QW_EDGE_RPC_URL?: string;
  readonly QW_POSTHOG_UI_HOST?: string;
  readonly QW_SENTRY_PROJECT_ID?: string;
  readonly QW_FAVICON_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
