import type { AnyRoute, AnyRouter } from "@tanstack/react-router";
import { storedLatestWorkspace } from "@/lib/latest-workspace";
import { logError } from "@/logging";

// The pages the start's redirects lead to: a person who has a workspace stored was signed in and
// lands in it; anybody else lands on the sign-in page.
const SIGNED_IN_ROUTES = ["/app", "/app/", "/app/$workspaceId", "/app/$workspaceId/", "/app/$workspaceId/$entryId/"];
const SIGNED_OUT_ROUTES = ["/(auth)", "/(auth)/signin"];

/** The route ids whose code the start loads ahead, while the sign-in client is still loading. */
export function startPageRoutes(storedWorkspaceId: string | null): string[] {
  return storedWorkspaceId ? SIGNED_IN_ROUTES : SIGNED_OUT_ROUTES;
}

/**
 * Loads the code of the page the start most likely leads to, all its modules at once, so it is
 * there when the redirects reach it instead of being fetched one level after the other then.
 * Only code is loaded: nothing runs a route's loaders or renders.
 */
export function preloadStartPages(router: AnyRouter): void {
  for (const id of startPageRoutes(storedLatestWorkspace())) {
    const route = (router.routesById as Record<string, AnyRoute | undefined>)[id];
    if (route) router.loadRouteChunk(route)?.catch(logError("Failed to load a page ahead"));
  }
}
