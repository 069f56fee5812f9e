import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot } from "./lib/browser";
import { type People, startPeople } from "./lib/people";

// The note's pickers from the keyboard alone: Tab to a picker, Enter opens it, the typed name with no
// match and Enter creates the object and links it; Enter on a match picks it (a linked one unlinks).

let people: People;

beforeAll(async () => {
  people = await startPeople("pickers");
});

afterAll(async () => {
  await people?.stop();
});

/** Opens the picker behind the button `picker` with the keyboard, types `text` and presses Enter. */
async function enterInPicker(page: Page, picker: string, placeholder: string, text: string) {
  await page.getByTestId("note-details").getByRole("button", { name: "Add relation" }).focus();
  await page.keyboard.press("Tab");
  for (let i = 0; i < 3 && !(await page.getByRole("button", { name: picker }).evaluate((b) => b === document.activeElement)); i++) {
    await page.keyboard.press("Tab");
  }
  await page.keyboard.press("Enter");
  const search = page.getByPlaceholder(placeholder);
  await expect.poll(() => search.evaluate((input) => input === document.activeElement)).toBe(true);
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}

describe("the note's pickers", () => {
  it("create and link a tag, a collection and a todo item with Enter, and Enter on a linked tag unlinks it", async () => {
    const { signUpToWelcomeNote } = people;
    const { page } = await signUpToWelcomeNote("kim@example.com");
    const relations = page.getByTestId("note-details").getByTestId("note-relations");

    const cases = [
      ["Add tag", "Search or create tags...", "groceries"],
      ["Add to Collection", "Search or create collections...", "Household"],
      ["Add to Todo Item", "Search or create Todo Item...", "Buy bread"],
    ] as const;
    for (const [picker, placeholder, name] of cases) {
      await enterInPicker(page, picker, placeholder, name);
      // the search text is cleared once the object is made, and the new entry is ticked
      await expect.poll(() => page.getByPlaceholder(placeholder).inputValue()).toBe("");
      await expect.poll(() => page.getByRole("option", { name }).getByLabel("Selected").count()).toBe(1);
      await shot(page, `pickers-${picker.toLowerCase().replaceAll(" ", "-")}`);
      await page.keyboard.press("Escape");
      await expect.poll(() => relations.innerText()).toContain(name);
    }

    // the tag is found by what is typed, and Enter on it unlinks it again; nothing new is made
    await enterInPicker(page, "Add tag", "Search or create tags...", "groc");
    await expect.poll(() => page.getByRole("option", { name: "groceries" }).getByLabel("Selected").count()).toBe(0);
    await expect.poll(() => page.getByRole("option").count()).toBe(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => relations.innerText()).not.toContain("groceries");
  });
});
