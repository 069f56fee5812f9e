import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  type BuildValues,
  buildApp,
  type CaptureServer,
  collectConsole,
  launchBrowser,
  type RunningServer,
  serveStatic,
  startCaptureServer,
  waitFor,
  watchOutsideRequests,
} from "./lib/browser";
import { installShell, type ShellCall, type ShellOptions, UNREACHABLE_PUBLISHABLE_KEY } from "./lib/shell";

const STEPS = ["error-monitoring", "analytics", "logging", "update-store", "tray", "model-warm-up", "banner", "render"];

let browser: Browser;
let capture: CaptureServer;
const servers: RunningServer[] = [];

function values(environment: string): BuildValues {
  return {
    QW_ENVIRONMENT: environment,
    // an authentication service that cannot be reached: the app starts signed out
    QW_CLERK_PUBLISHABLE_KEY: UNREACHABLE_PUBLISHABLE_KEY,
    QW_POSTHOG_API_KEY: "phc_e2e0000000000000000000000000000000000000000",
    QW_SENTRY_DSN: `http://0123456789abcdef0123456789abcdef@127.0.0.1:${capture.port}/7`,
    QW_JAZZ_HOST: "wss://127.0.0.1:1/?key=e2e@quendelworth.io",
    // analytics go to the capture server too
    QW_WEB_HOST: capture.url,
  };
}

async function serve(buildValues: BuildValues): Promise<string> {
  const server = await serveStatic(buildApp(buildValues));
  servers.push(server);
  return server.url;
}

type Opened = { context: BrowserContext; page: Page; console: { type: string; text: string }[]; outside: string[] };

async function open(url: string, shell?: ShellOptions): Promise<Opened> {
  const context = await browser.newContext();
  if (shell) await installShell(context, shell);
  const page = await context.newPage();
  const outside = watchOutsideRequests(page);
  const console = collectConsole(page);
  page.on("dialog", (d) => void d.dismiss().catch(() => {}));
  await page.goto(url);
  return { context, page, console, outside };
}

/** The app has rendered when the toast area of the root view is in the page. */
const appRendered = (page: Page) =>
  page.locator('#root [aria-label^="Notifications"]').count().then((n) => n > 0);

const startupMarks = (page: Page) =>
  page.evaluate(() =>
    performance
      .getEntriesByType("mark")
      .filter((m) => m.name.startsWith("qw:startup:"))
      .map((m) => ({ name: m.name.slice("qw:startup:".length), at: m.startTime })),
  );

beforeAll(async () => {
  capture = await startCaptureServer();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await Promise.all(servers.map((s) => s.close()));
  await capture?.close();
});

describe("start-up in the shell", () => {
  it("runs the steps in order, renders without waiting for the tray, prints the banner and replaces the splash", async () => {
    const url = await serve(values("dev"));
    // the authentication bridge answers late, so the root view's own splash stays up
    const { context, page, console, outside } = await open(url, { trayDelayMs: 400, clerkDelayMs: 60_000 });
    await expect.poll(() => appRendered(page), { timeout: 20_000 }).toBe(true);

    const marks = await startupMarks(page);
    expect(marks.map((m) => m.name)).toEqual(STEPS);
    const at = Object.fromEntries(marks.map((m) => [m.name, m.at]));

    const readCalls = () => page.evaluate(() => (window as unknown as { __SHELL_CALLS__: ShellCall[] }).__SHELL_CALLS__);
    // the tray's 400 ms may end after the render: the order is read once it has
    await expect.poll(async () => (await readCalls()).some((c) => c.cmd === "tray created"), { timeout: 20_000 }).toBe(true);
    const calls = await readCalls();
    // the start-up's own calls (the tray's and the first update check) come first; the routes' calls follow the render
    const trayCalls = calls.filter((c) => ["plugin:app|default_window_icon", "plugin:tray|new", "tray created"].includes(c.cmd));
    expect(trayCalls.map((c) => c.cmd)).toEqual(["plugin:app|default_window_icon", "plugin:tray|new", "tray created"]);
    const startupCalls = new Set([...trayCalls, calls.find((c) => c.cmd === "plugin:updater|check")]);
    expect(calls.filter((c) => !startupCalls.has(c)).every((c) => c.at >= at["render"]!)).toBe(true);
    const trayNew = trayCalls[1]!;
    expect(trayNew.args).toMatchObject({ options: { icon: 1 }, handler: { __channel: expect.any(Number) } });
    // the tray is created after the update store; the page renders while the shell takes 400 ms for it
    expect(trayNew.at).toBeGreaterThanOrEqual(at["tray"]!);
    expect(trayCalls[2]!.at).toBeGreaterThan(at["render"]!);

    const banner = console.find((m) => m.text.includes("Running Version: "));
    expect(banner?.text).toContain("0.4.78");
    expect(banner?.text).toContain("You can use this version number when reporting issues.");

    // the splash of the host page is gone; the root view draws its own
    expect(await page.locator('#root img[alt="quendelworth logo"]').count()).toBe(1);
    expect(await page.locator('#root > [data-desktop-drag-region] > img[alt="quendelworth logo"]').count()).toBe(1);

    // error monitoring sends to the address of the build values
    await waitFor(() => capture.requests.some((r) => r.path.startsWith("/api/7/envelope/")), "an envelope");
    // its SDK and the analytics SDK (their own chunk) were asked for only after the render began
    const sdk = await page.evaluate(() =>
      performance.getEntriesByType("resource").filter((r) => /\/assets\/telemetry-[^/]*\.js$/.test(r.name)).map((r) => r.startTime),
    );
    expect(sdk).toHaveLength(1);
    expect(sdk[0]).toBeGreaterThan(at["render"]!);
    expect(outside).toEqual([]);
    await context.close();
  });
});

describe("start-up without a tray", () => {
  it.each([
    ["a plain browser", undefined],
    ["a shell without a tray host", { trayDelayMs: -1 }],
  ] as const)("in %s logs the failure and still renders", async (_name, shell) => {
    const url = await serve(values("dev"));
    const { context, page, console, outside } = await open(url, shell);
    await expect.poll(() => appRendered(page), { timeout: 20_000 }).toBe(true);
    // the tray's failure is logged in the background of the start-up, maybe after the render
    await expect.poll(() => console.some((m) => m.text.includes("Failed to create tray icon")), { timeout: 20_000 }).toBe(true);
    expect((await startupMarks(page)).map((m) => m.name)).toEqual(STEPS);
    expect(outside).toEqual([]);
    await context.close();
  });

  it("in a prod build sends the failure to error monitoring and writes no log line to the console", async () => {
    capture.requests.length = 0;
    const url = await serve(values("prod"));
    const { context, page, console, outside } = await open(url);
    await expect.poll(() => appRendered(page), { timeout: 20_000 }).toBe(true);
    const envelope = await waitFor(
      () => capture.requests.find((r) => r.path.startsWith("/api/7/envelope/") && r.body.includes("Failed to create tray icon")),
      "the tray failure at error monitoring",
    );
    expect(envelope.body).toContain("The desktop shell is not available in this page");
    expect(console.filter((m) => m.text.includes("Failed to create tray icon"))).toEqual([]);
    expect(outside).toEqual([]);
    await context.close();
  });
});

describe("missing build values", () => {
  it.each([
    ["every value", [], "no ENVIRONMENT found"],
    ["the error-monitoring address", ["QW_ENVIRONMENT", "QW_CLERK_PUBLISHABLE_KEY", "QW_POSTHOG_API_KEY", "QW_JAZZ_HOST"], "no SENTRY_DSN found"],
    ["the sync address", ["QW_ENVIRONMENT", "QW_CLERK_PUBLISHABLE_KEY", "QW_POSTHOG_API_KEY", "QW_SENTRY_DSN"], "no JAZZ_HOST found"],
  ])("without %s stops at load with its message and keeps the splash", async (_name, keep, message) => {
    const all = values("dev");
    const url = await serve(Object.fromEntries(keep.map((k) => [k, all[k]!])));
    const context = await browser.newContext();
    const page = await context.newPage();
    const console = collectConsole(page);
    const dialogs: string[] = [];
    page.on("dialog", (d) => {
      dialogs.push(d.message());
      void d.dismiss().catch(() => {});
    });
    // the panic reloads the page again and again: it never finishes loading
    await page.goto(url, { waitUntil: "commit" });
    await waitFor(() => dialogs.length > 0, "the panic alert");
    expect(dialogs[0]).toBe("Code paniced! Going to reload application.");
    expect(console.find((m) => m.type === "error" && m.text.startsWith("PANIC:"))?.text).toBe(`PANIC: ${message}`);
    expect(await appRendered(page)).toBe(false);
    await context.close();
  });
});
