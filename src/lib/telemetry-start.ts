import type { AnyRouter } from "@tanstack/react-router";
import type { PostHog } from "posthog-js";
import { attachErrorMonitor, errorMonitorUnavailable } from "@/lib/log-sinks";

type Telemetry = typeof import("@/lib/telemetry");

// Start-up asks for error monitoring and analytics in its order; their SDKs load once the page is
// idle once the first page is shown and then start in that same order. Log records wait for error monitoring.
const asked: ((telemetry: Telemetry) => void)[] = [];
let failAnalytics: ((error: unknown) => void) | undefined;

/** Error monitoring with browser tracing bound to `router`, started by `loadTelemetry`. */
export function startErrorMonitoring(router: AnyRouter): void {
  asked.push((t) => t.initErrorMonitoring(t.routerTracing(router)));
}

/** Product analytics, started by `loadTelemetry`; the promise holds the started client. */
export function startAnalytics(): Promise<PostHog> {
  return new Promise((resolve, reject) => {
    failAnalytics = reject;
    asked.push((t) => resolve(t.initAnalytics()));
  });
}

let loading: Promise<Telemetry> | undefined;

/**
 * Loads the SDKs (once) and starts what was asked, in order; then the log records that waited reach
 * error monitoring. When the SDKs cannot load, records stop waiting and the analytics client never comes.
 */
export function loadTelemetry(load: () => Promise<Telemetry> = () => import("@/lib/telemetry")): Promise<Telemetry> {
  loading ??= load().then(
    (telemetry) => {
      for (const start of asked.splice(0)) start(telemetry);
      attachErrorMonitor(telemetry.Sentry);
      return telemetry;
    },
    (error: unknown) => {
      errorMonitorUnavailable();
      failAnalytics?.(error);
      asked.length = 0;
      throw error;
    },
  );
  return loading;
}
