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

/** An element as a click or key breadcrumb names it: tag, id and classes of it and four ancestors. */
const elementPath = (target: unknown): string => {
  const parts: string[] = [];
  for (let el = target instanceof Element ? target : null; el && parts.length < 5; el = el.parentElement) {
    const id = el.id ? `#${el.id}` : "";
    parts.unshift(el.tagName.toLowerCase() + id + [...el.classList].map((name) => `.${name}`).join(""));
  }
  return parts.join(" > ") || "<unknown>";
};

/**
 * The monitor names a clicked or typed-in element with its `alt`, `title`, `aria-label` and `name`
 * values, which can hold what people wrote (file names, image texts): those breadcrumbs keep the
 * element's path only.
 */
export function withoutElementTexts(breadcrumb: Sentry.Breadcrumb, hint?: Sentry.BreadcrumbHint): Sentry.Breadcrumb {
  if (!breadcrumb.category?.startsWith("ui.") || breadcrumb.message === undefined) return breadcrumb;
  return { ...breadcrumb, message: elementPath((hint?.event as Event | undefined)?.target) };
}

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
    beforeBreadcrumb: withoutElementTexts,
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
    // clicks are captured without the texts and attribute values of the elements clicked: those hold
    // what people wrote (note titles, tag and member names, file names), as session replay masks them
    mask_all_text: true,
    mask_all_element_attributes: true,
  });
  return posthog;
}

export { posthog };
