import { afterEach, describe, expect, it, vi } from "vitest";

type Telemetry = typeof import("@/lib/telemetry");

// a fresh start-up each time: nothing asked for, no records attached
async function freshStart() {
  vi.resetModules();
  const sinks = await import("@/lib/log-sinks");
  const start = await import("@/lib/telemetry-start");
  return { sinks, start };
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("telemetry at start-up", () => {
  it("starts error monitoring, then analytics, then lets the waiting records through", async () => {
    const { sinks, start } = await freshStart();
    const calls: string[] = [];
    const client = { name: "analytics client" };
    const Sentry = { name: "sdk" };
    vi.spyOn(sinks, "attachErrorMonitor").mockImplementation((m) => void calls.push(`attach ${(m as unknown as typeof Sentry).name}`));
    const fake = {
      Sentry,
      routerTracing: (router: unknown) => `tracing of ${(router as { id: string }).id}`,
      initErrorMonitoring: (tracing: unknown) => void calls.push(`error monitoring with ${String(tracing)}`),
      initAnalytics: () => {
        calls.push("analytics");
        return client;
      },
    } as unknown as Telemetry;

    start.startErrorMonitoring({ id: "router" } as never);
    const analytics = start.startAnalytics();
    expect(calls).toEqual([]); // nothing starts before the SDKs are loaded

    await expect(start.loadTelemetry(async () => fake)).resolves.toBe(fake);
    expect(calls).toEqual(["error monitoring with tracing of router", "analytics", "attach sdk"]);
    await expect(analytics).resolves.toBe(client);
  });

  it("when the SDKs cannot load, stops the records waiting and never hands out an analytics client", async () => {
    const { sinks, start } = await freshStart();
    const unavailable = vi.spyOn(sinks, "errorMonitorUnavailable");
    start.startErrorMonitoring({} as never);
    const analytics = start.startAnalytics();
    await expect(start.loadTelemetry(() => Promise.reject(new Error("chunk failed")))).rejects.toThrow("chunk failed");
    expect(unavailable).toHaveBeenCalledTimes(1);
    await expect(analytics).rejects.toThrow("chunk failed");
  });
});
