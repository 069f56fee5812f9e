import { type Clerk, ClerkProvider, type ClerkLogger, initClerk } from "@quendelworth/auth-client";
import { useRouter } from "@tanstack/react-router";
import { type ReactNode, useEffect, useState } from "react";
import { GenericAppLoading } from "@/components/feedback";
import { CLERK_PUBLISHABLE_KEY } from "@/env";
import { useAnalytics } from "@/lib/analytics";
import { clearPersonCaches } from "@/lib/person-caches";
import { preloadStartPages } from "@/lib/start-pages";
import { isDesktop } from "@/lib/desktop";
import { useStartMark } from "@/lib/start-marks";
import { logger } from "@/logging";

/** The authentication client's log lines, through the application logger. */
export const clerkLogger: ClerkLogger = {
  debug: (context, message) => logger().debug(message, context),
  info: (context, message) => logger().info(message, context),
  warn: (context, message) => logger().warn(message, context),
  error: (context, message) => logger().error(message, context),
};

let clerkLoad: Promise<Clerk> | undefined;

/**
 * The page's one authentication load. In the shell the bridge takes the key
 * from the shell; a plain browser page has no shell and hands the build's key.
 */
export function loadClerkOnce(): Promise<Clerk> {
  clerkLoad ??= initClerk(isDesktop() ? {} : { publishableKey: CLERK_PUBLISHABLE_KEY }, clerkLogger);
  return clerkLoad;
}

/**
 * Shows the loading view until the authentication client has loaded, then the routes inside its
 * provider. The client is held as state, not read through a suspending boundary: React holds back
 * the content of a boundary that showed its fallback for up to 300 ms, and every page of the start
 * would wait that long for it.
 */
export function AppClerkLoader({ children }: { children?: ReactNode }) {
  const loading = loadClerkOnce(); // starts with the first render
  const router = useRouter({ warn: false }) as ReturnType<typeof useRouter> | null;
  const [loaded, setLoaded] = useState<{ clerk: Clerk } | { error: unknown } | null>(null);
  // once the client's first calls are on their way, the code of the page they lead to loads meanwhile
  useEffect(() => {
    if (router) preloadStartPages(router);
  }, [router]);
  useEffect(() => {
    let mounted = true;
    loading.then(
      (clerk) => mounted && setLoaded({ clerk }),
      (error: unknown) => mounted && setLoaded({ error }),
    );
    return () => {
      mounted = false;
    };
  }, [loading]);
  useStartMark("auth-provider", loaded !== null);
  if (!loaded) return <GenericAppLoading />;
  // a failed load reaches the error boundary, as a thrown render does
  if ("error" in loaded) throw loaded.error;
  return <AppWithClerk clerk={loaded.clerk}>{children}</AppWithClerk>;
}

export function AppWithClerk({ clerk, children }: { clerk: Clerk; children?: ReactNode }) {
  const posthog = useAnalytics();

  useEffect(() => {
    let lastUserId: string | null | undefined;
    return clerk.addListener(({ user }) => {
      const userId = user?.id ?? null;
      // Nothing cached for one person may reach the next one.
      if (lastUserId !== undefined && lastUserId !== userId) clearPersonCaches();
      lastUserId = userId;
      if (user) {
        posthog?.identify(user.id, {
          email: user.primaryEmailAddress?.emailAddress ?? null,
          fullName: user.fullName ?? null,
        });
      } else {
        posthog?.reset();
      }
    });
  }, [clerk, posthog]);

  return (
    <ClerkProvider clerk={clerk} publishableKey={clerk.publishableKey}>
      {children}
    </ClerkProvider>
  );
}
