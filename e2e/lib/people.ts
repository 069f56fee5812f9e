// People against one local cloud: the cloud, the app built with its values, one
// browser, and per person a context of its own that signs up through the app.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseEnv } from "node:util";
import { cloudFiles, type LocalCloud, startLocalCloud } from "@quendelworth/local-cloud";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { buildApp, collectConsole, launchBrowser, type RunningServer, serveStatic, waitFor } from "./browser";
import { installShell } from "./shell";

export type People = {
  cloud: LocalCloud;
  server: RunningServer;
  browser: Browser;
  /** Signs `email` up in a new context; resolves on the page that offers the personal workspace. */
  signUp(email: string): Promise<Page>;
  /** Signs `email` up and creates their personal workspace; resolves on its welcome note, with the ids the address holds. */
  signUpToWelcomeNote(email: string): Promise<{ page: Page; workspaceId: string; noteId: string }>;
  /** Waits for a text, and on failure says where the page was and what it logged. */
  see(page: Page, text: string | RegExp, timeout?: number): Promise<void>;
  reach(page: Page, url: RegExp): Promise<void>;
  /** Opens a page of the app by its address, as the frame's menu would. */
  open(page: Page, path: string): Promise<unknown>;
  /** Invites `email` into the workspace of `owner`, signs them up and has them accept; resolves on their page. */
  share(owner: Page, email: string, workspaceId: string): Promise<Page>;
  /** What the page logged lately, for failure messages. */
  log(page: Page): string;
  stop(): Promise<void>;
};

export type PeopleOptions = {
  /**
   * Lets the backend describe pages on this machine ("/rpc/webContent"), for tests that serve
   * their own pages. The local cloud runs in this process and reads its test setting
   * QW_WEB_CONTENT_ALLOW_LOOPBACK on each request; it is set until `stop()` and restored then.
   */
  webContentAllowLoopback?: boolean;
};

const LOOPBACK_SETTING = "QW_WEB_CONTENT_ALLOW_LOOPBACK";

export async function startPeople(name: string, options: PeopleOptions = {}): Promise<People> {
  const dir = mkdtempSync(join(process.env.QW_E2E_TMP ?? tmpdir(), `${name}-cloud-`));
  const loopbackBefore = process.env[LOOPBACK_SETTING];
  const restoreLoopback = () => {
    if (loopbackBefore === undefined) delete process.env[LOOPBACK_SETTING];
    else process.env[LOOPBACK_SETTING] = loopbackBefore;
  };
  if (options.webContentAllowLoopback) process.env[LOOPBACK_SETTING] = "1";
  const contexts: BrowserContext[] = [];
  const consoles = new WeakMap<Page, { type: string; text: string }[]>();
  const cloud = await startLocalCloud({
    dir,
    ports: { sync: 0, auth: 0, backend: 0, web: 0, errors: 0 },
    testOutbox: true,
    print: () => {},
  }).catch((error: unknown) => {
    restoreLoopback();
    throw error;
  });
  let server: RunningServer | undefined;
  let browser: Browser | undefined;
  const stop = async () => {
    await Promise.all(contexts.map((c) => c.close().catch(() => {})));
    await browser?.close();
    await server?.close();
    await cloud.stop();
    restoreLoopback();
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    const values = parseEnv(readFileSync(cloudFiles(dir).appEnvFile, "utf8")) as Record<string, string>;
    // the cloud's build values alone, as `make run` builds with them: they carry every address
    server = await serveStatic(buildApp(values));
    browser = await launchBrowser([`--ignore-certificate-errors-spki-list=${cloud.certSpki}`]);
  } catch (error) {
    await stop().catch(() => {});
    throw error;
  }
  const srv = server;
  const brw = browser;

  const log = (page: Page) =>
    (consoles.get(page) ?? [])
      .slice(-30)
      .map((m) => `${m.type}: ${m.text}`)
      .join("\n");
  const explain = async (page: Page, error: unknown) =>
    new Error(`${String(error)}\nat ${page.url()}\n${await page.locator("body").innerText()}\n${log(page)}`);

  const see = async (page: Page, text: string | RegExp, timeout = 30_000) => {
    await page
      .getByText(text)
      .first()
      .waitFor({ timeout })
      .catch(async (error: unknown) => {
        throw await explain(page, error);
      });
  };

  const reach = async (page: Page, url: RegExp) => {
    await page.waitForURL(url, { timeout: 30_000 }).catch(async (error: unknown) => {
      throw await explain(page, error);
    });
  };

  /**
   * The backend admits only the app's own origins; the app is served from a
   * loopback port, so its backend calls are relayed with the app scheme's origin.
   */
  const relayBackend = async (context: BrowserContext) => {
    const cors = {
      "access-control-allow-origin": new URL(srv.url).origin,
      "access-control-allow-headers": "authorization, content-type, trpc-accept, trpc-batch-mode",
      "access-control-allow-methods": "GET, POST, OPTIONS",
    };
    await context.route(`${cloud.endpoints.backendUrl}/**`, async (route) => {
      const request = route.request();
      if (request.method() === "OPTIONS") return route.fulfill({ status: 204, headers: cors });
      const response = await route.fetch({ headers: { ...request.headers(), origin: "app://localhost" } });
      await route.fulfill({ response, headers: { ...response.headers(), ...cors } });
    });
  };

  const signUp = async (email: string) => {
    const context = await brw.newContext();
    contexts.push(context);
    await installShell(context, { clerkPublishableKey: cloud.endpoints.publishableKey });
    await relayBackend(context);
    const page = await context.newPage();
    consoles.set(page, collectConsole(page));
    page.on("pageerror", (e) => consoles.get(page)?.push({ type: "pageerror", text: String(e) }));
    await page.goto(srv.url);
    await page.getByLabel("Email").fill(email);
    await page.getByRole("button", { name: "Send email code" }).click();
    const code = await waitFor(() => cloud.outbox.filter((m) => m.to === email).at(-1)?.code, "the code");
    await page.getByRole("checkbox").click();
    await page.locator("input[data-input-otp]").pressSequentially(code);
    await page.getByRole("button", { name: "Submit" }).click();
    await see(page, "Create personal workspace");
    return page;
  };

  const signUpToWelcomeNote = async (email: string) => {
    const page = await signUp(email);
    await page.getByRole("button", { name: "Create Personal Workspace" }).click();
    await reach(page, /\/app\/co_z[^/]+\/co_z[^/?]+/);
    const [, , workspaceId, noteId] = new URL(page.url()).pathname.split("/") as [string, string, string, string];
    await see(page, "Welcome to Notes - quendelworth");
    return { page, workspaceId, noteId };
  };

  const open = (page: Page, path: string) => page.goto(new URL(path, srv.url).toString());

  const share = async (owner: Page, email: string, workspaceId: string): Promise<Page> => {
    await open(owner, "/app/mgmt/workspace-select");
    await see(owner, "My Workspaces");
    await owner.getByRole("button", { name: "Expand" }).click();
    await owner.getByRole("button", { name: "Invite User" }).click();
    await owner.getByLabel("Email address").fill(email);
    await owner.getByRole("button", { name: "Send Invite" }).click();
    await see(owner, "User invited successfully");
    await owner.getByRole("button", { name: "Cancel" }).click();

    const guest = await signUp(email);
    await open(guest, "/app/mgmt/workspace-select");
    await see(guest, "Workspace invitations");
    await guest.getByRole("button", { name: "Accept Invitation" }).click();
    await see(guest, "Shared with me");
    await guest.getByRole("button", { name: "Select" }).click();
    await reach(guest, new RegExp(`/app/${workspaceId}/co_z`));
    return guest;
  };

  return { cloud, server: srv, browser: brw, signUp, signUpToWelcomeNote, see, reach, open, share, log, stop };
}
