import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseEnv } from "node:util";
import { cloudFiles, type LocalCloud, startLocalCloud } from "@quendelworth/local-cloud";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  buildApp,
  collectConsole,
  launchBrowser,
  type RunningServer,
  serveStatic,
  waitFor,
  watchOutsideRequests,
} from "./lib/browser";
import { installShell, type ShellCall } from "./lib/shell";

// Sign-up and sign-in by e-mail code against a local cloud of this file's own.

const dir = mkdtempSync(join(process.env.QW_E2E_TMP ?? tmpdir(), "signin-cloud-"));
let cloud: LocalCloud;
let server: RunningServer;
let browser: Browser;
const contexts: BrowserContext[] = [];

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

type Opened = { page: Page; outside: string[] };
const consoles = new WeakMap<Page, { type: string; text: string }[]>();

/** A fresh web view at "/": in the shell's stand-in, or in a plain browser page. */
async function openApp(inShell: boolean): Promise<Opened> {
  const context = await browser.newContext();
  contexts.push(context);
  if (inShell) await installShell(context, { clerkPublishableKey: cloud.endpoints.publishableKey });
  const page = await context.newPage();
  const outside = watchOutsideRequests(page);
  consoles.set(page, collectConsole(page));
  page.on("pageerror", (e) => consoles.get(page)?.push({ type: "pageerror", text: String(e) }));
  await page.goto(server.url);
  await page.getByRole("button", { name: "Send email code" }).waitFor({ timeout: 30_000 });
  expect(new URL(page.url()).pathname).toBe("/signin");
  return { page, outside };
}

const codesFor = (email: string) => cloud.outbox.filter((m) => m.to.toLowerCase() === email).map((m) => m.code);

async function requestCode(page: Page, email: string): Promise<string> {
  const before = codesFor(email).length;
  await page.getByLabel("Email").fill(email);
  await page.getByRole("button", { name: "Send email code" }).click();
  await page.getByText("Please check your email").waitFor();
  await expect.poll(() => page.getByText(`We've sent a code to ${email}`).count()).toBe(1);
  return waitFor(() => (codesFor(email).length > before ? codesFor(email).at(-1) : undefined), "the code");
}

const codeInput = (page: Page) => page.locator("input[data-input-otp]");
const submit = (page: Page) => page.getByRole("button", { name: "Submit" });
const termsBox = (page: Page) => page.getByText("I agree to the");
const shellCalls = (page: Page) =>
  page.evaluate(() => (window as unknown as { __SHELL_CALLS__: ShellCall[] }).__SHELL_CALLS__);

async function typeCode(page: Page, code: string) {
  await codeInput(page).focus();
  for (let i = 0; i < 6; i++) await page.keyboard.press("Backspace");
  await codeInput(page).pressSequentially(code);
  expect(await codeInput(page).inputValue()).toBe(code.replace(/[^a-zA-Z0-9]/g, "").slice(0, 6));
}

async function expectLandedOnCreation(page: Page, name: string) {
  await page
    .getByRole("heading", { name: "Create personal workspace" })
    .waitFor({ timeout: 30_000 })
    .catch(async (error: unknown) => {
      const log = (consoles.get(page) ?? []).map((m) => `${m.type}: ${m.text}`).join("\n");
      throw new Error(`${String(error)}\nat ${page.url()}\n${await page.locator("body").innerText()}\n${log}`);
    });
  const url = new URL(page.url());
  expect(url.pathname).toBe("/app/mgmt/workspace-create");
  expect(url.searchParams.get("name")).toBe(name);
  expect(url.searchParams.get("clerkId")).toMatch(/^user_/);
}

const EMAIL = "new.person@example.com";

describe("sign-in by e-mail code", () => {
  it("signs a new address up: terms box, opener links, code length, resend", async () => {
    const { page, outside } = await openApp(true);
    await expect.poll(() => page.getByText("Sign up using email code").count()).toBe(1);
    // the sign-in form came without the workspace state and the sync framework with its core (their chunk)
    const scripts = await page.evaluate(() => performance.getEntriesByType("resource").map((r) => new URL(r.name).pathname));
    expect(scripts.filter((s) => /^\/assets\/state-[^/]*\.js$/.test(s))).toEqual([]);
    const first = await requestCode(page, EMAIL);

    await termsBox(page).waitFor();
    expect(await submit(page).isDisabled()).toBe(true);

    // the legal pages open in the system browser and submit nothing
    await page.getByRole("button", { name: "Terms of Service" }).click();
    await page.getByRole("button", { name: "Privacy Policy" }).click();
    const opened = (await shellCalls(page)).filter((c) => c.cmd === "plugin:opener|open_url").map((c) => c.args);
    expect(opened).toEqual([
      { url: "https://quendelworth.com/legal/terms-of-service" },
      { url: "https://quendelworth.com/legal/privacy-policy" },
    ]);
    expect(await submit(page).isDisabled()).toBe(true);

    await page.getByRole("checkbox").click();
    expect(await submit(page).isDisabled()).toBe(false);

    // five characters: the message, and nothing sent to the service
    const attempts: string[] = [];
    page.on("request", (r) => {
      if (r.url().includes("/attempt_verification")) attempts.push(r.url());
    });
    await typeCode(page, first.slice(0, 5));
    await submit(page).click();
    await page.getByText("Your one-time password must be 6 characters.").waitFor();
    expect(attempts).toEqual([]);

    // the code input takes letters and digits only, six at most
    await typeCode(page, "ab-c!123");
    expect(await codeInput(page).inputValue()).toBe("abc123");
    await codeInput(page).press("9");
    expect(await codeInput(page).inputValue()).toHaveLength(6);

    await page.getByRole("button", { name: "Resend code" }).click();
    await page.getByText("Code resent", { exact: true }).waitFor(); // not the toast's announcement copy
    const second = await waitFor(() => (codesFor(EMAIL).length > 1 ? codesFor(EMAIL).at(-1) : undefined), "the new code");

    await typeCode(page, second);
    await submit(page).click();
    await expectLandedOnCreation(page, "New Person - personal");
    expect(await page.evaluate(() => localStorage.getItem("useLocalStorage:returning-user"))).toBe("true");
    // the session frame's sync provider made the user's sync account and keeps it with the user
    await expect
      .poll(
        () =>
          page.evaluate(
            () => (window as unknown as { Clerk: { user?: { unsafeMetadata?: Record<string, unknown> } } }).Clerk.user?.unsafeMetadata?.jazzAccountID,
          ),
        { timeout: 30_000 },
      )
      .toMatch(/^co_/);
    expect(outside).toEqual([]);
  });

  it("signs a known address in without the terms box; a wrong code is reported and kept", async () => {
    const { page, outside } = await openApp(false);
    const code = await requestCode(page, EMAIL);
    expect(await termsBox(page).count()).toBe(0);
    expect(await submit(page).isDisabled()).toBe(false);

    const wrong = code === "000000" ? "111111" : "000000";
    await typeCode(page, wrong);
    const refused = page.waitForResponse((r) => r.url().includes("/attempt_first_factor"));
    await submit(page).click();
    const body = (await (await refused).json()) as { errors: { message: string }[] };
    const serviceMessage = body.errors[0]!.message;
    expect(serviceMessage).not.toBe("");

    const toast = page.locator("li.destructive", { hasText: serviceMessage });
    await toast.waitFor();
    expect(await toast.getByText("Error", { exact: true }).count()).toBe(1);
    expect(await codeInput(page).inputValue()).toBe(wrong);

    await typeCode(page, code);
    await submit(page).click();
    await expectLandedOnCreation(page, "New Person - personal");

    // after the first sign-in the e-mail form speaks to a returning user, also after signing out
    await page.evaluate(() => (window as unknown as { Clerk: { signOut(o: object): Promise<void> } }).Clerk.signOut({ redirectUrl: "/signin" }));
    await page.getByText("Sign in using email code").waitFor({ timeout: 30_000 });
    expect(new URL(page.url()).pathname).toBe("/signin");
    expect(outside).toEqual([]);
  });

  it("refuses text that is not an e-mail address with the validator's message", async () => {
    const { page } = await openApp(false);
    await page.getByLabel("Email").fill("not-an-address");
    await page.getByRole("button", { name: "Send email code" }).click();
    await page.getByText("Invalid email").waitFor();
    expect(await page.getByText("Please check your email").count()).toBe(0);
  });
});
