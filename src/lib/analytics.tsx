import type { PostHog } from "posthog-js";
import { createContext, type ReactNode, useContext, useEffect, useState } from "react";

const AnalyticsContext = createContext<PostHog | undefined>(undefined);

/**
 * Holds the analytics client for the views below. The client starts after the first render, so
 * until then (and when it cannot start) the views see none.
 */
export function AnalyticsProvider({ client, children }: { client: Promise<PostHog>; children?: ReactNode }) {
  const [started, setStarted] = useState<PostHog>();
  useEffect(() => {
    let live = true;
    client.then(
      (c) => {
        if (live) setStarted(() => c);
      },
      () => {}, // the start-up logs why
    );
    return () => {
      live = false;
    };
  }, [client]);
  return <AnalyticsContext value={started}>{children}</AnalyticsContext>;
}

/** The analytics client, or undefined while it has not started. */
export function useAnalytics(): PostHog | undefined {
  return useContext(AnalyticsContext);
}
