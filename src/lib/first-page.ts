import type { AnyRouter } from "@tanstack/react-router";
import { afterNextFrame, untilFinished } from "@/lib/idle";

/** How long background work waits for the first page at most, in milliseconds. */
export const FIRST_PAGE_DEADLINE_MS = 8000;

/**
 * The routes that only lead on: the start's redirects and the workspace landing, which stay while
 * the sign-in client, the sync account or the workspace load and then navigate to the page.
 */
export const PASSING_ROUTES: ReadonlySet<string> = new Set(["/", "/app/", "/app/$workspaceId/"]);

/**
 * Resolves once the router has rendered a page that stays: one frame after the render the router
 * is idle at the same location (the start's redirects navigate on at once), and the page is not one
 * that only leads on. At the latest after `deadlineMs`, so a page that never settles still gets its
 * background work.
 */
export function firstPageShown(router: AnyRouter, deadlineMs = FIRST_PAGE_DEADLINE_MS): Promise<void> {
  return untilFinished(deadlineMs, (finish) =>
    router.subscribe("onRendered", () => {
      const shown = router.state.location.href;
      if (PASSING_ROUTES.has(router.state.matches.at(-1)?.routeId ?? "")) return;
      void afterNextFrame().then(() => {
        if (router.state.status === "idle" && router.state.location.href === shown) finish();
      });
    }),
  );
}
