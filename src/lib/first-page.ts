import type { AnyRouter } from "@tanstack/react-router";
import { afterNextFrame, untilFinished } from "@/lib/idle";

/** How long background work waits for the first page at most, in milliseconds. */
export const FIRST_PAGE_DEADLINE_MS = 8000;

/**
 * The routes that only lead on: the start's redirects and the workspace landing, which stay while
 * the sign-in client, the sync account or the workspace load and then navigate to the page.
 */
export const PASSING_ROUTES: ReadonlySet<string> = new Set(["/", "/app/", "/app/$workspaceId/"]);

/** Whether the router's deepest match is a route under the signed-in app ("/app/..."). */
const isSignedInRoute = (routeId: string) => routeId.startsWith("/app/");

/**
 * Resolves once the router has rendered a page that stays and that `accepts` takes: one frame after
 * the render the router is idle at the same location (the start's redirects navigate on at once), and
 * the page is not one that only leads on. At the latest after `deadlineMs` when one is given.
 */
function pageShown(router: AnyRouter, accepts: (routeId: string) => boolean, deadlineMs?: number): Promise<void> {
  return untilFinished(deadlineMs, (finish) =>
    router.subscribe("onRendered", () => {
      const shown = router.state.location.href;
      const routeId = router.state.matches.at(-1)?.routeId ?? "";
      if (PASSING_ROUTES.has(routeId) || !accepts(routeId)) return;
      void afterNextFrame().then(() => {
        if (router.state.status === "idle" && router.state.location.href === shown) finish();
      });
    }),
  );
}

/**
 * Resolves once the first page that stays is shown, at the latest after `deadlineMs`, so a page that
 * never settles still gets its background work.
 */
export function firstPageShown(router: AnyRouter, deadlineMs = FIRST_PAGE_DEADLINE_MS): Promise<void> {
  return pageShown(router, () => true, deadlineMs);
}

/** Resolves once a page of the signed-in app is shown, however long the person stays signed out. */
export function signedInPageShown(router: AnyRouter): Promise<void> {
  return pageShown(router, isSignedInRoute);
}
