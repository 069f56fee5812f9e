import { withProfiler } from "@sentry/react";
import { createRootRoute, HeadContent, Outlet, Scripts } from "@tanstack/react-router";
import highlightThemeCss from "highlight.js/styles/atom-one-dark.css?url";
import { AppClerkLoader } from "@/components/app-shell/clerk";
import { AppEventListeners } from "@/components/app-shell/event-listeners";
import { RootErrorBoundary } from "@/components/app-shell/root-error";
import { AppToplevelStyles } from "@/components/app-shell/toplevel-styles";
import { Toaster } from "@/components/ui/toaster";
import { APP_SLOGAN } from "@/env";
import { AppGlobalHotKeys } from "@/hotkeys";
import appCss from "@/index.css?url";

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
      { rel: "stylesheet", href: appCss },
      { rel: "stylesheet", href: highlightThemeCss },
    ].filter((link) => link.href), // unit tests load no stylesheets
  }),
  component: withProfiler(RootView, { name: "AppRoot" }),
  errorComponent: RootErrorBoundary,
});
