import https from "node:https";
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type People, startPeople } from "./lib/people";
import { shellCalls } from "./lib/shell";

// The window frame: its header controls and the settings menu, signed out, signed in, in a
// workspace, with the window focused and not.

let people: People;
let page: Page;
let workspaceId: string;
let noteId: string;

const WORKSPACE_BUTTONS = ["New Note", "Open Note", "Focus Chat", "Focus mode"];
// The menu's end, the same signed in and out.
const SYSTEM_ITEMS = ["System", expect.stringMatching(/^Set (Dark|Light)$/), "Restart", "Shutdown", "---", "Version: 0.4.78"];

beforeAll(async () => {
  people = await startPeople("frame");
  ({ page, workspaceId, noteId } = await people.signUpToWelcomeNote("frame@example.com"));
});

afterAll(async () => {
  await people?.stop();
});

const controls = (p: Page) => p.getByTestId("frame-controls");
const emit = (p: Page, event: string) =>
  p.evaluate((e) => (window as unknown as { __SHELL_EMIT__(e: string, p: unknown): void }).__SHELL_EMIT__(e, null), event);

/** The visible texts of the controls' buttons and links, left to right. */
async function controlTexts(root: Locator): Promise<string[]> {
  const items = root.locator(":scope > div > button, :scope > div > a");
  const out: { x: number; text: string }[] = [];
  for (const item of await items.all()) {
    const box = await item.boundingBox();
    const text = (await item.innerText()).replace(/\s+/g, " ").trim();
    out.push({ x: box?.x ?? 0, text: text || ((await item.getAttribute("aria-label")) ?? "") });
  }
  return out.sort((a, b) => a.x - b.x).map((o) => o.text);
}

async function menuItems(p: Page): Promise<string[]> {
  await controls(p).getByRole("button", { name: "Settings" }).click();
  const menu = p.getByRole("menu");
  await menu.waitFor();
  const texts = (await menu.locator('[role="menuitem"], [role="separator"], div:not([role])').evaluateAll((els) =>
    els
      .filter((el) => el.parentElement?.getAttribute("role") === "menu")
      .map((el) => (el.getAttribute("role") === "separator" ? "---" : (el as HTMLElement).innerText.replace(/\s+/g, " ").trim())),
  )) as string[];
  return texts;
}

describe("signed in", () => {
  it("in a focused workspace the header holds the workspace buttons with their chips, then settings, at the right", async () => {
    const texts = await controlTexts(controls(page));
    expect(texts.at(-1)).toBe("Settings");
    expect(texts.slice(0, -1).map((t) => t.split(" ").slice(0, 2).join(" "))).toEqual(WORKSPACE_BUTTONS);
    // opposite the shell's window buttons at the top left
    const box = await controls(page).boundingBox();
    expect(box!.x + box!.width).toBeGreaterThan(page.viewportSize()!.width - 4);
    // each button carries the chip of its shortcut
    expect(texts.find((t) => t.startsWith("Open Note"))).toMatch(/P/);
    expect(await page.locator("[data-focused]").getAttribute("data-focused")).toBe("true");
  });

  it("Focus Chat becomes Focus Note once pressed, and Focus mode becomes Journal mode", async () => {
    await controls(page).getByRole("button", { name: /^Focus Chat/ }).click();
    await expect.poll(() => new URL(page.url()).searchParams.get("focus")).toBe("chat");
    await controls(page).getByRole("button", { name: /^Focus Note/ }).waitFor();
    await controls(page).getByRole("button", { name: /^Focus mode/ }).click();
    await controls(page).getByRole("button", { name: /^Journal mode/ }).waitFor();
    await controls(page).getByRole("button", { name: /^Journal mode/ }).click();
    await controls(page).getByRole("button", { name: /^Focus Note/ }).click();
    await controls(page).getByRole("button", { name: /^Focus Chat/ }).waitFor();
  });

  it("without the focus the workspace buttons go and Focus App brings the window back", async () => {
    await emit(page, "desktop://blur");
    await controls(page).getByRole("button", { name: /^Focus App/ }).waitFor();
    expect(await controlTexts(controls(page))).toEqual([expect.stringMatching(/^Focus App/), "Settings"]);
    expect(await page.locator("[data-focused]").getAttribute("data-focused")).toBe("false");
    await controls(page).getByRole("button", { name: /^Focus App/ }).click();
    await expect.poll(async () => (await shellCalls(page)).filter((c) => c.cmd === "toggle_main_window").length).toBe(1);
    await emit(page, "desktop://focus");
    await controls(page).getByRole("button", { name: /^Open Note/ }).waitFor();
    expect(await controls(page).getByRole("button", { name: /^Focus App/ }).count()).toBe(0);
  });

  it("the settings menu of a workspace page, and Import Notes and Account open outside the window", async () => {
    expect(await menuItems(page)).toEqual([
      "Import Notes",
      "---",
      "My Account",
      "Account",
      "Workspaces",
      "Sign out",
      "---",
      ...SYSTEM_ITEMS,
    ]);
    const importLink = page.getByRole("menuitem", { name: /Import Notes/ });
    expect(await importLink.getAttribute("target")).toBe("_blank");
    expect(await importLink.getAttribute("href")).toMatch(new RegExp(`/app/ws/${workspaceId}/import$`));
    expect(await page.getByRole("menuitem", { name: /Account/ }).first().getAttribute("href")).toMatch(/\/app\/profile$/);
    await page.keyboard.press("Escape");
  });

  it("on the workspace list there are no workspace buttons, and the menu has no Import Notes", async () => {
    await people.open(page, "/app/mgmt/workspace-select");
    await people.see(page, "Workspaces");
    expect(await controlTexts(controls(page))).toEqual(["Settings"]);
    expect(await menuItems(page)).not.toContain("Import Notes");
    await page.keyboard.press("Escape");
  });

  it("Restart and Shutdown ask the shell's process service, and the version item opens its dialog", async () => {
    await people.open(page, `/app/${workspaceId}/${noteId}`);
    await people.see(page, "Welcome to Notes - quendelworth");
    await menuItems(page);
    await page.getByRole("menuitem", { name: "Restart" }).click();
    await menuItems(page);
    await page.getByRole("menuitem", { name: "Shutdown" }).click();
    await expect
      .poll(async () => (await shellCalls(page)).filter((c) => c.cmd.startsWith("plugin:process|")))
      .toEqual([
        { cmd: "plugin:process|restart", args: {} },
        { cmd: "plugin:process|exit", args: { code: 0 } },
      ]);
    await menuItems(page);
    await page.getByRole("menuitem", { name: /Version:/ }).click();
    const dialog = page.getByRole("dialog", { name: "Version Info" });
    await dialog.waitFor();
    expect(await dialog.innerText()).toContain("Current Version: 0.4.78");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  it("three pending invitations show as Invitations with the badge 3", async () => {
    const cloud = people.cloud;
    const admin = (method: string, path: string, body?: unknown) =>
      new Promise<any>((resolve, reject) => {
        const req = https.request(
          new URL(path, cloud.endpoints.authUrl),
          {
            method,
            ca: cloud.cert,
            headers: { authorization: `Bearer ${cloud.secrets.authSecretKey}`, "content-type": "application/json" },
          },
          (res) => {
            let text = "";
            res.on("data", (d) => (text += d));
            res.on("end", () => resolve(JSON.parse(text)));
          },
        );
        req.on("error", reject);
        req.end(body === undefined ? undefined : JSON.stringify(body));
      });
    const users = await admin("GET", "/v1/admin/users?email_address=frame@example.com");
    const invitations = [1, 2, 3].map((i) => ({ name: `Team ${i}`, jazzWorkspaceId: `co_zInvite${i}`, invitedBy: "someone" }));
    const existing = users.data[0].publicMetadata ?? {};
    await admin("PATCH", `/v1/admin/users/${users.data[0].id}/metadata`, {
      publicMetadata: { ...existing, jazzWorkspaceInvitations: invitations },
    });
    await page.reload();
    await people.see(page, "Welcome to Notes - quendelworth");
    const button = controls(page).getByRole("link", { name: /Invitations/ });
    await button.waitFor();
    expect((await button.innerText()).replace(/\s+/g, " ").trim()).toBe("Invitations 3");
    expect(await button.getAttribute("href")).toBe("/app/mgmt/workspace-select");
  });
});

describe("signed out", () => {
  it("holds only the settings menu: System, the theme, Restart, Shutdown and the version", async () => {
    const context = await people.browser.newContext();
    const { installShell } = await import("./lib/shell");
    await installShell(context, { trayDelayMs: 0 });
    const signedOut = await context.newPage();
    await signedOut.goto(`${people.server.url}/signin`);
    await controls(signedOut).getByRole("button", { name: "Settings" }).waitFor();
    expect(await controlTexts(controls(signedOut))).toEqual(["Settings"]);
    expect(await menuItems(signedOut)).toEqual([
      ...SYSTEM_ITEMS,
    ]);
    await context.close();
  });
});
