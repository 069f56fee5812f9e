import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot } from "./lib/browser";
import { type People, startPeople } from "./lib/people";

// Two people in one workspace: what the writer types after leaving the workspace and coming back (by
// the Workspaces page's Select, after a scroll through a long list) shows in the writer's own list and
// quick open, and reaches the other person.

let people: People;

beforeAll(async () => {
  people = await startPeople("writes-land");
});

afterAll(async () => {
  await people?.stop();
});

const editor = (page: Page) => page.locator(".tiptap[contenteditable='true']");
const list = (page: Page) => page.getByTestId("notes-list");
const listText = (page: Page) => list(page).innerText();

/** A new note by the shortcut, with `text` as its first line, typed at once. */
async function writeNote(page: Page, text: string) {
  const before = page.url();
  await page.keyboard.press("Control+n");
  await page.waitForURL((url) => url.toString() !== before);
  await page.keyboard.type(text);
  await expect.poll(() => editor(page).innerText()).toContain(text);
}

/** Settings → Workspaces, then Select on the workspace's card. */
async function reselect(page: Page, workspaceId: string) {
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("menuitem", { name: "Workspaces" }).click();
  await people.see(page, "My Workspaces");
  await page.getByRole("button", { name: "Select" }).first().click();
  await people.reach(page, new RegExp(`/app/${workspaceId}/co_z`));
  await editor(page).waitFor();
}

/** Quick open finds `text` among the notes. */
async function quickOpenFinds(page: Page, text: string) {
  await editor(page).click();
  await page.keyboard.press("Control+p");
  await page.getByPlaceholder("Select note").fill(text);
  await page.getByRole("option", { name: text }).waitFor({ timeout: 15_000 });
  await page.keyboard.press("Escape");
}

/** Shows everyone's notes in the list, not only one's own. */
async function showAllNotes(page: Page) {
  await page.getByRole("button", { name: "My notes" }).click();
  await page.getByRole("option", { name: "Select All" }).click();
  await page.keyboard.press("Escape");
  await people.see(page, "All notes");
}

describe("writes after coming back to a workspace", () => {
  it("a note written after Workspaces → Select shows in the writer's list and quick open, and on the other device", async () => {
    const alice = await people.signUpToWelcomeNote("alice@example.com");
    await alice.page.setViewportSize({ width: 1400, height: 900 });
    const bob = await people.share(alice.page, "bob@example.com", alice.workspaceId);
    await bob.setViewportSize({ width: 1400, height: 900 });
    await showAllNotes(bob);

    await reselect(alice.page, alice.workspaceId);
    await writeNote(alice.page, "Quay inventory after select");
    await expect.poll(() => listText(alice.page), { timeout: 20_000 }).toContain("Quay inventory after select");
    await quickOpenFinds(alice.page, "Quay inventory after select");
    await expect.poll(() => listText(bob), { timeout: 20_000 }).toContain("Quay inventory after select");

    // and again, a second time round
    await reselect(alice.page, alice.workspaceId);
    await writeNote(alice.page, "Second round of the quay");
    await expect.poll(() => listText(alice.page), { timeout: 20_000 }).toContain("Second round of the quay");
    await quickOpenFinds(alice.page, "Second round of the quay");
    await expect.poll(() => listText(bob), { timeout: 20_000 }).toContain("Second round of the quay");
  });

  it("a long list scrolled, left, returned to and written to: the writer's list and the other device show the writes", async () => {
    const alice = await people.signUpToWelcomeNote("carol@example.com");
    const page = alice.page;
    await page.setViewportSize({ width: 1400, height: 900 });
    const dana = await people.share(page, "dana@example.com", alice.workspaceId);
    await dana.setViewportSize({ width: 1400, height: 900 });
    await showAllNotes(dana);

    const titles = Array.from({ length: 36 }, (_, i) => `Harbour log ${String(i + 1).padStart(2, "0")}`);
    await reselect(page, alice.workspaceId);
    for (const title of titles) await writeNote(page, title);
    await expect.poll(() => listText(page), { timeout: 20_000 }).toContain(titles.at(-1)!);

    // down to the oldest row and back up: every row's note is read on the way
    const scroller = list(page);
    await scroller.hover();
    for (let i = 0; i < 20; i++) await page.mouse.wheel(0, 400);
    await expect.poll(() => listText(page), { timeout: 20_000 }).toContain("Harbour log 01");
    for (let i = 0; i < 20; i++) await page.mouse.wheel(0, -400);
    await expect.poll(() => scroller.evaluate((el) => el.scrollTop)).toBe(0);

    await reselect(page, alice.workspaceId);
    await scroller.hover();
    for (let i = 0; i < 20; i++) await page.mouse.wheel(0, 400);
    await list(page).getByRole("link", { name: /^Harbour log 01 / }).click();
    await expect.poll(() => editor(page).innerText()).toContain("Harbour log 01");
    await editor(page).click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" and the tide came late");
    await writeNote(page, "Harbour log after the scroll");

    // the new note is at the top of the list, which stays where it was scrolled
    await scroller.hover();
    for (let i = 0; i < 20; i++) await page.mouse.wheel(0, -400);
    await expect.poll(() => listText(page), { timeout: 20_000 }).toContain("Harbour log after the scroll");
    await quickOpenFinds(page, "Harbour log after the scroll");
    await expect.poll(() => listText(dana), { timeout: 20_000 }).toContain("Harbour log after the scroll");
    await shot(page, "writes-land-after-scroll");

    // the other device reads the line typed into the oldest note
    await editor(dana).click();
    await dana.keyboard.press("Control+p");
    await dana.getByPlaceholder("Select note").fill("Harbour log 01");
    await dana.getByRole("option", { name: /Harbour log 01/ }).first().click();
    await expect.poll(() => editor(dana).innerText(), { timeout: 20_000 }).toContain("Harbour log 01 and the tide came late");
  });
});
