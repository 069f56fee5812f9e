import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseEnv } from "node:util";
import { cloudFiles, type LocalCloud, startLocalCloud } from "@quendelworth/local-cloud";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildApp, collectConsole, launchBrowser, type RunningServer, serveStatic, waitFor } from "./lib/browser";
import { installShellDouble } from "./lib/shell-double";

// Two people against one local cloud: a personal workspace, an invitation, its
// acceptance, and the removal that takes the workspace away again.

const dir = mkdtempSync(join(process.env.QW_E2E_TMP ?? tmpdir(), "workspaces-cloud-"));
let cloud: LocalCloud;
let server: RunningServer;
let browser: Browser;
const contexts: BrowserContext[] = [];
const consoles = new WeakMap<Page, { type: string; text: string }[]>();

beforeAll(async () => {
  cloud = await startLocalCloud({
    dir,
    ports: { sync: 0, auth: 0, backend: 0, web: 0, errors: 0 },
    testOutbox: true,
    print: () => {},
  });
  const values = parseEnv(readFileSync(cloudFiles(dir).appEnvFile, "utf8")) as Record<string, string>;
  server = await serveStatic(
    buildApp({ ...values, QW_VORNAK_URL: cloud.endpoints.backendUrl, QW_WEB_HOST: cloud.endpoints.webUrl }),
  );
  browser = await launchBrowser([`--ignore-certificate-errors-spki-list=${cloud.certSpki}`]);
});

afterAll(async () => {
  await Promise.all(contexts.map((c) => c.close().catch(() => {})));
  await browser?.close();
  await server?.close();
  await cloud?.stop();
  rmSync(dir, { recursive: true, force: true });
});

/** Waits for a text, and on failure says where the page was and what it logged. */
async function see(page: Page, text: string | RegExp, timeout = 30_000) {
  await page
    .getByText(text)
    .first()
    .waitFor({ timeout })
    .catch(async (error: unknown) => {
      const log = (consoles.get(page) ?? []).slice(-30).map((m) => `${m.type}: ${m.text}`).join("\n");
      throw new Error(`${String(error)}\nat ${page.url()}\n${await page.locator("body").innerText()}\n${log}`);
    });
}

/**
 * The backend admits only the app's own origins; this test serves the app from
 * a loopback port, so its backend calls are relayed with the app scheme's origin.
 */
async function relayBackend(context: BrowserContext) {
  const cors = {
    "access-control-allow-origin": new URL(server.url).origin,
    "access-control-allow-headers": "authorization, content-type, trpc-accept, trpc-batch-mode",
    "access-control-allow-methods": "GET, POST, OPTIONS",
  };
  await context.route(`${cloud.endpoints.backendUrl}/**`, async (route) => {
    const request = route.request();
    if (request.method() === "OPTIONS") return route.fulfill({ status: 204, headers: cors });
    const response = await route.fetch({ headers: { ...request.headers(), origin: "app://localhost" } });
    await route.fulfill({ response, headers: { ...response.headers(), ...cors } });
  });
}

async function reach(page: Page, url: RegExp) {
  await page.waitForURL(url, { timeout: 30_000 }).catch(async (error: unknown) => {
    const log = (consoles.get(page) ?? []).slice(-30).map((m) => `${m.type}: ${m.text}`).join("\n");
    throw new Error(`${String(error)}\nat ${page.url()}\n${await page.locator("body").innerText()}\n${log}`);
  });
}

async function signUp(email: string): Promise<Page> {
  const context = await browser.newContext();
  contexts.push(context);
  await installShellDouble(context, { clerkPublishableKey: cloud.endpoints.publishableKey });
  await relayBackend(context);
  const page = await context.newPage();
  consoles.set(page, collectConsole(page));
  page.on("pageerror", (e) => consoles.get(page)?.push({ type: "pageerror", text: String(e) }));
  await page.goto(server.url);
  await page.getByLabel("Email").fill(email);
  await page.getByRole("button", { name: "Send email code" }).click();
  const code = await waitFor(() => cloud.outbox.filter((m) => m.to === email).at(-1)?.code, "the code");
  await page.getByRole("checkbox").click();
  await page.locator("input[data-input-otp]").pressSequentially(code);
  await page.getByRole("button", { name: "Submit" }).click();
  await see(page, "Create personal workspace");
  return page;
}

/** Opens a page of the app by its address, as the frame's menu would. */
const open = (page: Page, path: string) => page.goto(new URL(path, server.url).toString());

describe("workspaces with two people", () => {
  it("creates, invites, accepts, shows the member, removes them, and the removed person loses access", async () => {
    const alice = await signUp("alice@example.com");
    expect(await alice.getByPlaceholder("Enter workspace name").inputValue()).toBe("Alice - personal");
    await alice.getByRole("button", { name: "Create Personal Workspace" }).click();
    await reach(alice, /\/app\/co_z[^/]+\/co_z[^/?]+/);
    const alicesNote = new URL(alice.url()).pathname;
    const workspaceId = alicesNote.split("/")[2]!;
    await see(alice, "Welcome to Notes - quendelworth");

    await open(alice, "/app/mgmt/workspace-select");
    await see(alice, "My Workspaces");
    await alice.getByRole("button", { name: "Expand" }).click();
    await alice.getByRole("button", { name: "Invite User" }).click();
    await alice.getByLabel("Email address").fill("bob@example.com");
    await alice.getByRole("button", { name: "Send Invite" }).click();
    await see(alice, "User invited successfully");
    await see(alice, "bob@example.com (Invitation)");
    await alice.getByRole("button", { name: "Cancel" }).click();

    const bob = await signUp("bob@example.com");
    await open(bob, "/app/mgmt/workspace-select");
    await see(bob, "Workspace invitations");
    await see(bob, "Invited by");
    await bob.getByRole("button", { name: "Accept Invitation" }).click();
    await see(bob, "Shared with me");
    await bob.getByRole("button", { name: "Select" }).click();
    await reach(bob, new RegExp(`/app/${workspaceId}/co_z`));
    await see(bob, "Welcome to Notes - quendelworth");
    // Bob lands on an introduction note of his own, never on Alice's.
    expect(new URL(bob.url()).pathname).not.toBe(alicesNote);

    await see(alice, "Bob");
    await alice.getByRole("button", { name: "Remove Bob" }).click();
    await see(alice, "User removed successfully");
    await expect.poll(() => alice.getByText("Bob", { exact: true }).count(), { timeout: 15_000 }).toBe(0);

    await open(bob, `/app/${workspaceId}`);
    await see(bob, "Unauthorized");
  });
});
