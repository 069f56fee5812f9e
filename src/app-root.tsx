import * as Sentry from "@sentry/react";
import type * as React from "react";
import { useEffect } from "react";
import { GenericAppLoading } from "@/components/feedback";
import { useTheme } from "@/components/theme";
import { Toaster } from "@/components/ui/toaster";
import { getShellOsStyles } from "@/lib/shell-os";

/** Applies the theme and the window styles; renders nothing. */
export function AppToplevelStyles() {
  useTheme();
  useEffect(() => {
    const frame = getShellOsStyles();
    if (frame) document.documentElement.classList.add(frame);
    document.documentElement.style.background = "transparent";
  }, []);
  return null;
}

/** The view every page shares; the routes take the place of `children`. */
function AppRootView({ children }: { children?: React.ReactNode }) {
  return (
    <>
      <AppToplevelStyles />
      {children ?? <GenericAppLoading />}
      <Toaster />
    </>
  );
}

export const AppRoot = Sentry.withProfiler(AppRootView, { name: "AppRoot" });
