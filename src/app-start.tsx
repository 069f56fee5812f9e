import { RouterProvider } from "@tanstack/react-router";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { useUpdateStore } from "@/components/app-auto-update/update-store";
import { ENVIRONMENT } from "@/env";
import { printConsoleBanner } from "@/lib/banner";
import { firstPageShown, signedInPageShown } from "@/lib/first-page";
import { backgroundWorkAfter, whenIdleInTurn } from "@/lib/idle";
import { initLocalMl } from "@/lib/local-ml";
import { configureLogging } from "@/lib/log-sinks";
import { AnalyticsProvider } from "@/lib/analytics";
import { loadTelemetry, startAnalytics, startErrorMonitoring } from "@/lib/telemetry-start";
import { logError } from "@/logging";
import { router } from "@/router";
import { insertStylesheets } from "@/routes/__root";
import { initTray } from "@/tray";

// Each step leaves a performance mark, so the order can be read back.
function step(name: string): void {
  performance.mark(`qw:startup:${name}`);
}

async function start(): Promise<void> {
  // The router (made when its module loads) comes first; page loads and navigations become traces.
  // Error monitoring and analytics start in this order once the page is idle after the first render;
  // log records wait for error monitoring.
  step("error-monitoring");
  startErrorMonitoring(router);
  step("analytics");
  const posthog = startAnalytics();
  // Their SDKs load in the first idle time once the first page is shown (before it, the page is
  // waiting on the sign-in client and the route's code, and an SDK's start would hold up both);
  // session replay joins when error monitoring runs.
  backgroundWorkAfter(firstPageShown(router));
  whenIdleInTurn(async () => {
    const telemetry = await loadTelemetry();
    await telemetry.startSessionReplay().catch(logError("Failed to start session replay"));
  }).catch(logError("Failed to start error monitoring"));
  step("logging");
  await configureLogging(ENVIRONMENT);
  step("update-store");
  useUpdateStore.getState().init();
  step("tray");
  // Without a tray host (or outside the shell) the app runs without a tray icon. The page does
  // not wait for the icon: it renders while the shell creates it.
  initTray().catch(logError("Failed to create tray icon"));
  step("model-warm-up");
  // once a page with editors shows, in the idle time after error monitoring's
  initLocalMl(signedInPageShown(router)).catch(logError("Failed to initialize local ml"));
  step("banner");
  printConsoleBanner();
  step("render");
  insertStylesheets();
  const rootElement = document.getElementById("root");
  if (!rootElement) throw new Error("Root element not found");
  createRoot(rootElement).render(
    <StrictMode>
      <AnalyticsProvider client={posthog}>
        <RouterProvider router={router} />
      </AnalyticsProvider>
    </StrictMode>,
  );
}

start().catch(async (error: unknown) => {
  // a start-up that ends before the first render still reaches error monitoring, as the page's
  // uncaught failure
  await loadTelemetry().catch(() => {});
  throw error;
});
