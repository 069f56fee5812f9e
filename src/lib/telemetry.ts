// The error-monitoring and analytics SDKs. This module loads after the first render
// (see telemetry-start.ts); nothing on the way to the first frame imports it.
import type { Integration } from "@sentry/core";
import * as Sentry from "@sentry/react";
import type { AnyRouter } from "@tanstack/react-router";
import posthog from "posthog-js";
import {
  APP_RELEASE,
  ENVIRONMENT,
  POSTHOG_API_KEY,
  POSTHOG_HOST,
  POSTHOG_UI_HOST,
  SENTRY_DSN,
  SENTRY_PROJECT_ID,
} from "@/env";
import { fetchInTurn } from "@/lib/upload-queue";

export const SENTRY_ORGANIZATION = "quendelworth";

// the page's own fetch, before error monitoring wraps it to record requests
const pageFetch = globalThis.fetch.bind(globalThis);

/** Browser tracing bound to `router`: page loads and navigations become traces. */
export function routerTracing(router: AnyRouter): Integration {
  return Sentry.tanstackRouterBrowserTracingIntegration(router);
}

export { Sentry };

/**
 * Starts error monitoring. Log records arrive through the logging sink, not the console.
 * `tracing` is the browser-tracing integration, bound to the router once there is one.
 */
export function initErrorMonitoring(
  tracing: Integration = Sentry.browserTracingIntegration(),
): void {
  const projectId = Number(SENTRY_PROJECT_ID);
  Sentry.init({
    environment: ENVIRONMENT,
    dsn: SENTRY_DSN,
    release: APP_RELEASE,
    enableLogs: true,
    // every upload (events, logs, traces, profiles, replays) over one connection
    transport: (options) => Sentry.makeFetchTransport(options, fetchInTurn(pageFetch)),
    integrations: [
      tracing,
      Sentry.browserProfilingIntegration(),
      posthog.sentryIntegration({
        organization: SENTRY_ORGANIZATION,
        ...(Number.isFinite(projectId) && projectId > 0 ? { projectId } : {}),
        severityAllowList: ["error", "warning", "info"],
      }),
    ],
    tracesSampleRate: 1,
    profilesSampleRate: 1,
    replaysSessionSampleRate: 0,
    replaysOnErrorSampleRate: 1,
  });
}

/**
 * Adds session replay (kept on errors only) to running error monitoring. Its recorder is loaded
 * on its own, once error monitoring runs.
 */
export async function startSessionReplay(): Promise<void> {
  const { replayIntegration } = await import("@sentry/replay");
  Sentry.addIntegration(replayIntegration({ maskAllText: true, blockAllMedia: true }));
}

/** Starts product analytics; events go through the product's own web host. */
export function initAnalytics(): typeof posthog {
  posthog.init(POSTHOG_API_KEY, {
    api_host: POSTHOG_HOST,
    ui_host: POSTHOG_UI_HOST,
    person_profiles: "always",
    persistence: "localStorage",
  });
  return posthog;
}

export { posthog };
