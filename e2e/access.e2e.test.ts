import AxeBuilder from "@axe-core/playwright";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot } from "./lib/browser";
import { type People, startPeople } from "./lib/people";
import { installShell } from "./lib/shell";

// The main screens in both themes: readable, and without a serious or critical fault an
// accessibility checker finds.

let people: People;
let page: Page;
let signedOut: Page;
let workspaceId: string;
let noteId: string;

beforeAll(async () => {
  people = await startPeople("access");
  ({ page, workspaceId, noteId } = await people.signUpToWelcomeNote("ada@example.com"));
  await page.setViewportSize({ width: 1280, height: 760 });
  const context = await people.browser.newContext();
  await installShell(context, { trayDelayMs: 0 });
  signedOut = await context.newPage();
});

afterAll(async () => {
  await people?.stop();
});

/**
 * rules: axe rules checked besides every serious and critical one; open: faults known and not
 * mended yet, left out of the check.
 */
type Screen = { name: string; rules?: string[]; open?: string[]; show(theme: string): Promise<Page> };

const useTheme = async (p: Page, theme: string) => {
  await p.evaluate((t) => localStorage.setItem("useLocalStorage:theme", JSON.stringify(t)), theme);
};

const screens: Screen[] = [
  {
    name: "sign-in",
    rules: ["page-has-heading-one"],
    async show(theme) {
      await signedOut.goto(`${people.server.url}/signin`);
      await useTheme(signedOut, theme);
      await signedOut.reload();
      await people.see(signedOut, "Send email code");
      return signedOut;
    },
  },
  {
    name: "note-and-chat",
    async show(theme) {
      await useTheme(page, theme);
      await people.open(page, `/app/${workspaceId}/${noteId}`);
      await people.see(page, "Start a conversation");
      await page.locator('[contenteditable="true"]').first().waitFor();
      return page;
    },
  },
  {
    name: "workspaces",
    async show(theme) {
      await useTheme(page, theme);
      await people.open(page, "/app/mgmt/workspace-select");
      await people.see(page, "My Workspaces");
      return page;
    },
  },
  {
    name: "settings-menu",
    // the open menu hides the page behind it with aria-hidden, and that page's buttons stay focusable
    open: ["aria-hidden-focus"],
    async show(theme) {
      await useTheme(page, theme);
      await people.open(page, `/app/${workspaceId}/${noteId}`);
      await people.see(page, "Start a conversation");
      await page.getByRole("button", { name: "Settings" }).click();
      await page.getByRole("menu").waitFor();
      await people.see(page, "Version:");
      return page;
    },
  },
];

/** The serious and critical faults on the page, one line each with the elements they are on. */
async function faults(p: Page, rules: string[] = [], open: string[] = []): Promise<string[]> {
  const { violations } = await new AxeBuilder({ page: p }).disableRules(open).analyze();
  return violations
    .filter((v) => v.impact === "serious" || v.impact === "critical" || rules.includes(v.id))
    .map((v) => `${v.id}: ${v.nodes.map((n) => `${n.target.join(" ")} ${n.failureSummary ?? ""}`).join(" | ")}`);
}

describe.each(["dark", "light"])("in the %s theme", (theme) => {
  it.each(screens.map((s) => [s.name, s] as const))("%s has no serious or critical accessibility fault", async (name, screen) => {
    const p = await screen.show(theme);
    await shot(p, `access-${name}-${theme}`);
    expect(await faults(p, screen.rules, screen.open)).toEqual([]);
  });
});
