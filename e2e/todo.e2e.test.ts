import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type People, startPeople } from "./lib/people";

// One person's todo items: an item with a sub item and a linked note, completed,
// then deleted after the confirmation, which names the sub item that goes with it.

let people: People;

beforeAll(async () => {
  people = await startPeople("todo");
});

afterAll(async () => {
  await people?.stop();
});

const shots = process.env.QW_SCREENSHOT_DIR;
const shot = async (page: Page, name: string) => {
  if (shots) await page.screenshot({ path: `${shots}/todo-${name}.png` });
};

/** Types into the first empty new-item editor and presses cmdorctrl+enter. */
async function writeItem(scope: ReturnType<Page["locator"]>, page: Page, text: string) {
  const editor = scope.locator(".tiptap[contenteditable='true']").last();
  await editor.click();
  await page.keyboard.type(text);
  await page.keyboard.press("Control+Enter");
}

describe("todo items", () => {
  it("an item with a sub item and a linked note, completed, then deleted: its sub item moves to the top level", async () => {
    const { signUp, see, reach, open } = people;
    const page = await signUp("tess@example.com");
    await page.getByRole("button", { name: "Create Personal Workspace" }).click();
    await reach(page, /\/app\/co_z[^/]+\/co_z[^/?]+/);
    const [, , workspaceId, noteId] = new URL(page.url()).pathname.split("/");
    await open(page, `/app/${workspaceId}/${noteId}?menuTab=todos`);
    await see(page, "No Todos yet");

    // a top-level item, written and created with the shortcut
    await page.getByRole("button", { name: "New Todo Item" }).click();
    const tab = page.locator("aside");
    await writeItem(tab, page, "Plan the offsite. Venue first");
    const row = tab.locator("[data-quest-row]").first();
    await expect.poll(() => row.getByRole("textbox", { name: "Todo Item name" }).inputValue()).toBe("Plan the offsite");
    await expect.poll(() => tab.getByRole("button", { name: "New Todo Item" }).count()).toBe(1);

    // expanded: a sub item and a note of its own
    await row.getByLabel("Expand").click();
    await row.getByRole("button", { name: "New Sub Item" }).click();
    await writeItem(row, page, "Book the venue");
    await expect.poll(() => row.getByRole("textbox", { name: "Todo Item name" }).nth(1).inputValue()).toBe("Book the venue");
    await row.getByRole("button", { name: "Select note" }).click();
    await page.getByRole("option", { name: "Welcome to Notes - quendelworth" }).click();
    await see(page, "Notes (1)");
    await page.keyboard.press("Escape");
    await shot(page, "expanded");

    // completing the item moves it behind the toggle; the sub item stays nested
    await row.getByRole("checkbox", { name: "Completed" }).first().click();
    await see(page, "Show Completed (1)");
    expect(await tab.getByRole("textbox", { name: "Todo Item name" }).count()).toBe(0);
    await page.getByRole("button", { name: "Show Completed (1)" }).click();
    const done = tab.locator("[data-quest-row]").first();
    await expect.poll(() => done.getByRole("textbox", { name: "Todo Item name" }).first().inputValue()).toBe("Plan the offsite");

    // after a reload, the detail dialog shows the same item and deletes it; its sub item stays
    const questId = await done.getAttribute("data-quest-row");
    await open(page, `/app/${workspaceId}/${noteId}?menuTab=todos&questId=${questId}`);
    const dialog = page.getByRole("dialog", { name: /Plan the offsite|loading/ });
    await see(page, "Notes (1)");
    await dialog.getByText("Danger zone").last().click();
    await dialog.getByRole("button", { name: "Delete Todo Item" }).click();
    const confirm = page.getByRole("alertdialog");
    await see(page, "Its Sub Item is kept and moves to the top level.");
    expect(await confirm.innerText()).toContain("This will permanently delete the Todo Item Plan the offsite");
    await shot(page, "confirm");
    await confirm.getByRole("button", { name: "Continue" }).click();
    await expect.poll(() => tab.getByRole("textbox", { name: "Todo Item name" }).first().inputValue()).toBe("Book the venue");
    // the dialog closes once the links are gone too
    await expect.poll(() => new URL(page.url()).searchParams.get("questId"), { timeout: 30_000 }).toBeNull();
  });
});
