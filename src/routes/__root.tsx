import { withProfiler } from "@sentry/react";
import { createRootRoute, HeadContent, Outlet, Scripts } from "@tanstack/react-router";
import { preinit } from "react-dom";
import highlightThemeCss from "highlight.js/styles/atom-one-dark.css?url";
import { AppClerkLoader } from "@/components/app-shell/clerk";
import { AppEventListeners } from "@/components/app-shell/event-listeners";
import { RootErrorBoundary } from "@/components/app-shell/root-error";
import { AppToplevelStyles } from "@/components/app-shell/toplevel-styles";
import { Toaster } from "@/components/ui/toaster";
import { APP_SLOGAN } from "@/env";
import { AppGlobalHotKeys } from "@/hotkeys";
import appCss from "@/index.css?url";

// unit tests load no stylesheets
const STYLESHEETS = [appCss, highlightThemeCss].filter(Boolean);

/**
 * Inserts the page's stylesheets ahead of the first render. A render that meets a stylesheet it has
 * not inserted yet only starts it loading and is held back until something else renders the page
 * again (the router's next step, hundreds of milliseconds later); one inserted ahead is simply waited
 * for at the commit, a few milliseconds.
 */
export function insertStylesheets(): void {
  for (const href of STYLESHEETS) preinit(href, { as: "style", precedence: "default" });
}

function RootView() {
  return (
    <>
      <HeadContent />
      <AppToplevelStyles />
      <AppClerkLoader>
        <Outlet />
      </AppClerkLoader>
      <AppEventListeners />
      <AppGlobalHotKeys />
      <Toaster />
      <Scripts />
    </>
  );
}

export const Route = createRootRoute({
  head: () => ({
    meta: [
      { charSet: "utf-8" },
      { name: "viewport", content: "width=device-width, initial-scale=1" },
      { title: "quendelworth" },
      { name: "description", content: APP_SLOGAN },
    ],
    links: [
      { rel: "icon", href: "/favicon.ico" },
      ...STYLESHEETS.map((href) => ({ rel: "stylesheet", href })),
    ],
  }),
  component: withProfiler(RootView, { name: "AppRoot" }),
  errorComponent: RootErrorBoundary,
});
