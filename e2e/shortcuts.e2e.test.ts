import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type People, startPeople } from "./lib/people";
import { shellCalls } from "./lib/shell";

// The keyboard in a workspace on Linux (Control for cmdorctrl), and the window shortcut as
// the page registers it with the shell's stand-in.

let people: People;
let page: Page;
let workspaceId: string;
let noteId: string;

beforeAll(async () => {
  people = await startPeople("shortcuts");
  ({ page, workspaceId, noteId } = await people.signUpToWelcomeNote("kit@example.com"));
});

afterAll(async () => {
  await people?.stop();
});

const search = () => Object.fromEntries(new URL(page.url()).searchParams);
const shortcutCalls = async () => (await shellCalls(page)).filter((c) => c.cmd.startsWith("plugin:global-shortcut|") || c.cmd === "toggle_main_window");

/** Whether the key's default action was cancelled, read after every handler had its turn. */
async function pressAndSeeCancelled(keys: string) {
  const code = keys.split("+").at(-1)!;
  await page.evaluate((code) => {
    const w = window as unknown as { __lastKey?: boolean };
    delete w.__lastKey;
    const watch = (e: KeyboardEvent) => {
      if (e.code !== code) return; // the modifiers' own key-downs come first
      window.removeEventListener("keydown", watch, { capture: true });
      setTimeout(() => (w.__lastKey = e.defaultPrevented));
    };
    window.addEventListener("keydown", watch, { capture: true });
  }, code);
  await page.keyboard.press(keys);
  await page.waitForFunction(() => (window as unknown as { __lastKey?: boolean }).__lastKey !== undefined);
  return page.evaluate(() => (window as unknown as { __lastKey?: boolean }).__lastKey);
}

describe("the window shortcut", () => {
  it("is registered once per page load, and a press toggles the window", async () => {
    const registration = [
      { cmd: "plugin:global-shortcut|unregister_all", args: {} },
      { cmd: "plugin:global-shortcut|register", args: { shortcuts: ["cmd+esc"], handler: expect.anything() } },
    ];
    await expect.poll(shortcutCalls).toEqual(registration);
    await page.evaluate(() => (window as unknown as { __SHELL_SHORTCUT__(s: string, st: string): void }).__SHELL_SHORTCUT__("cmd+esc", "Released"));
    await page.evaluate(() => (window as unknown as { __SHELL_SHORTCUT__(s: string, st: string): void }).__SHELL_SHORTCUT__("cmd+esc", "Pressed"));
    await expect.poll(shortcutCalls).toEqual([...registration, { cmd: "toggle_main_window", args: {} }]);

    await page.reload();
    await people.see(page, "Welcome to Notes - quendelworth");
    await expect.poll(shortcutCalls).toEqual(registration);
  });
});

describe("in a workspace", () => {
  it("switches layouts, focus, side menu and quick open, and swallows the reserved keys", async () => {
    await people.open(page, `/app/${workspaceId}/${noteId}`);
    await people.see(page, "Welcome to Notes - quendelworth");
    const editor = page.locator(".tiptap[contenteditable='true']");
    await editor.click();

    // typed in the editor, the shortcuts still act
    expect(await pressAndSeeCancelled("Control+Shift+KeyI")).toBe(true);
    await expect.poll(search).toEqual({ mode: "focus", menu: "hidden" });
    await page.keyboard.press("Control+Shift+KeyE");
    await expect.poll(search).toEqual({ mode: "focus", menu: "sheet" });
    await page.keyboard.press("Control+Shift+KeyI");
    await expect.poll(search).toEqual({ mode: "journal", menu: "mounted" });
    await page.keyboard.press("Control+Shift+KeyU");
    await expect.poll(search).toEqual({ mode: "journal", menu: "mounted", focus: "chat" });

    for (const keys of ["Control+KeyK", "Control+KeyF", "Meta+Escape"]) {
      expect(await pressAndSeeCancelled(keys), keys).toBe(true);
      expect(search()).toEqual({ mode: "journal", menu: "mounted", focus: "chat" });
    }
    // a plain letter is typing, not a shortcut
    expect(await pressAndSeeCancelled("KeyK")).toBe(false);

    await page.keyboard.press("Control+KeyP");
    await expect.poll(search).toEqual({ mode: "journal", menu: "mounted", focus: "chat", searchModal: "open" });
    await page.getByRole("dialog", { name: "Open note" }).waitFor();
    await page.keyboard.press("Escape");
    await expect.poll(search).toEqual({ mode: "journal", menu: "mounted", focus: "chat" });
  });

  it("cmdorctrl+n held down creates one note and opens it with the note pane focused", async () => {
    await people.open(page, `/app/${workspaceId}/${noteId}?focus=chat`);
    await people.see(page, "Welcome to Notes - quendelworth");
    const before = await page.evaluate(() => history.length);
    await page.keyboard.down("Control");
    // the first key-down, then the repeats of a held key
    for (let i = 0; i < 6; i++) await page.keyboard.down("KeyN");
    await page.keyboard.up("KeyN");
    await page.keyboard.up("Control");
    await expect.poll(() => new URL(page.url()).pathname).not.toBe(`/app/${workspaceId}/${noteId}`);
    const created = new URL(page.url()).pathname.split("/")[3];
    expect(search()).toEqual({ focus: "note" });
    // every note made is a navigation of its own: exactly one happened
    await page.waitForTimeout(500);
    expect(await page.evaluate(() => history.length)).toBe(before + 1);
    await page.goBack();
    await expect.poll(() => new URL(page.url()).pathname).toBe(`/app/${workspaceId}/${noteId}`);

    // a second press makes a second note
    await page.goForward();
    await expect.poll(() => new URL(page.url()).pathname.split("/")[3]).toBe(created);
    await page.keyboard.press("Control+KeyN");
    await expect.poll(() => new URL(page.url()).pathname.split("/")[3]).not.toBe(created);
  });

  it("the todo editor's chip reads the keys as Linux names them", async () => {
    await people.open(page, `/app/${workspaceId}/${noteId}?menuTab=todos`);
    await page.getByRole("button", { name: "New Todo Item" }).click();
    const create = page.getByRole("button", { name: /^Create/ });
    await expect.poll(() => create.innerText()).toMatch(/Create\s*Ctrl\+Enter/);
  });
});
