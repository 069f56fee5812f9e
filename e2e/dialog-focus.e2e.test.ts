import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot } from "./lib/browser";
import { type People, startPeople } from "./lib/people";

// A dialog that the app opens with no button of its own (a badge, a link, a shortcut, the address)
// gives the keyboard back, closed with Escape or Cancel, to where it was as it opened.

let people: People;
let page: Page;
let workspaceId: string;

beforeAll(async () => {
  people = await startPeople("dialog-focus");
  ({ page, workspaceId } = await people.signUpToWelcomeNote("dana@example.com"));
}, 240_000);

afterAll(async () => {
  await people?.stop();
});

const editor = () => page.locator(".tiptap[contenteditable='true']").first();
const relations = () => page.getByTestId("note-details").getByTestId("note-relations");
const badge = (key: string) => relations().locator(`[data-object-badge=${key}]`).first();

/** Creates and links an object with the note's picker behind the button `picker`. */
async function createInPicker(picker: string, placeholder: string, name: string) {
  await page.getByTestId("note-details").getByRole("button", { name: picker }).focus();
  await page.keyboard.press("Enter");
  await page.getByPlaceholder(placeholder).fill(name);
  await page.keyboard.press("Enter");
  await expect.poll(() => page.getByRole("option", { name }).getByLabel("Selected").count()).toBe(1);
  await page.keyboard.press("Escape");
  await expect.poll(() => relations().innerText()).toContain(name);
  await expect.poll(() => dialogs().count()).toBe(0);
}

/** The id a badge's dialog puts into the address. */
async function badgeId(key: string): Promise<string> {
  await badge(key).click();
  await expect.poll(() => new URL(page.url()).searchParams.get(key)).not.toBeNull();
  const id = new URL(page.url()).searchParams.get(key)!;
  await close(1);
  return id;
}

/** Pastes rich text into the note's editor where the caret is, as the browser would. */
const pasteHtml = (html: string) =>
  editor().evaluate((element, value) => {
    const transfer = new DataTransfer();
    transfer.setData("text/html", value);
    element.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
  }, html);

/** The caret at the end of the note's text. */
async function caretAtEnd() {
  await editor().click();
  await page.keyboard.press("Control+End");
}

const hasKeyboard = (locator: Locator) => locator.evaluate((element) => element === document.activeElement);
const dialogs = () => page.locator("[role=dialog], [role=alertdialog]");

/** Whether the dialog on top has the keyboard, as it has once it is ready for Escape. */
const keyboardInTopDialog = () =>
  page.evaluate(() => {
    const top = [...document.querySelectorAll("[role=dialog], [role=alertdialog]")].at(-1);
    return !!top && top.contains(document.activeElement);
  });

/** `key` (Escape, or Enter on a Cancel button) closes the dialog on top, once it has the keyboard. */
async function close(open: number, key = "Escape") {
  await expect.poll(keyboardInTopDialog).toBe(true);
  await page.keyboard.press(key);
  await expect.poll(() => dialogs().count()).toBe(open - 1);
}

describe("dialogs opened without a trigger of their own", () => {
  it("give the keyboard back as they close to where it was as they opened", async () => {
    await createInPicker("Add tag", "Search or create tags...", "groceries");
    await createInPicker("Add to Collection", "Search or create collections...", "Household");
    await createInPicker("Add to Todo Item", "Search or create Todo Item...", "Buy bread");
    const ids = { tagId: await badgeId("tagId"), collectionId: await badgeId("collectionId"), questId: await badgeId("questId") };
    const memberId = await page.evaluate(() => (window as unknown as { Clerk: { user: { id: string } } }).Clerk.user.id);
    const url = (kind: string, id: string) => `https://notes.quendelworth.com/ws/${workspaceId}/${kind}/${id}`;
    await caretAtEnd();
    await page.keyboard.press("Enter");
    // pasted as rich text, which no language detection reads
    const targets = [url("tags", ids.tagId), url("collections", ids.collectionId), url("todoitems", ids.questId), url("users", memberId)];
    await pasteHtml(targets.map((target) => `<a href="${target}">link</a> `).join(""));
    const link = (search: string) => editor().locator(`a[href*="${search}"]`);
    for (const key of ["tagId", "collectionId", "questId", "memberId"]) await link(key).waitFor();
    const deleteTag = page.getByRole("dialog").getByRole("button", { name: "Delete tag" });

    // where the keyboard was as the dialog opened: the note, where what is typed after Escape goes
    // in, or the link or badge clicked, where Enter after Escape opens the dialog again
    type Case = {
      what: string;
      open: () => Promise<unknown>;
      back: () => Locator;
      then: "types" | "reopens";
      /** How many dialogs are open then; the one on top closes. */
      layers?: number;
      closeKey?: string;
    };
    const cases: Case[] = [
      { what: "a todo item, by going back to it (the last dialog the address had)", open: () => page.goBack(), back: editor, then: "types" },
      { what: "quick open, by its shortcut", open: () => page.keyboard.press("Control+p"), back: editor, then: "types" },
      { what: "a tag, by its link in the note", open: () => link("tagId").click(), back: () => link("tagId"), then: "reopens" },
      { what: "a collection, by its link", open: () => link("collectionId").click(), back: () => link("collectionId"), then: "reopens" },
      { what: "a todo item, by its link", open: () => link("questId").click(), back: () => link("questId"), then: "reopens" },
      { what: "a member, by the link", open: () => link("memberId").click(), back: () => link("memberId"), then: "reopens" },
      { what: "a todo item, by its badge", open: () => badge("questId").click(), back: () => badge("questId"), then: "reopens" },
      {
        what: "a tag's deletion, asked and cancelled with Enter on Cancel",
        open: async () => {
          await link("tagId").click();
          await deleteTag.focus();
          await page.keyboard.press("Enter");
        },
        back: () => deleteTag,
        then: "reopens",
        layers: 2,
        closeKey: "Enter",
      },
    ];
    for (const [n, { what, open, back, then, layers = 1, closeKey }] of cases.entries()) {
      await caretAtEnd();
      await open();
      await expect.poll(() => dialogs().count(), { message: what }).toBe(layers);
      await close(layers, closeKey);
      await expect.poll(() => hasKeyboard(back()), { message: what }).toBe(true);
      if (then === "types") {
        await page.keyboard.type(` back${n}`);
        await expect.poll(() => editor().innerText(), { message: what }).toContain(`back${n}`);
      } else {
        await page.keyboard.press("Enter");
        await expect.poll(() => dialogs().count(), { message: what }).toBe(layers);
      }
      for (let open = await dialogs().count(); open > 0; open--) await close(open, open === layers ? closeKey : undefined);
    }
    await shot(page, "dialog-focus-back-in-note");
  });

  it("one Escape on a tag's delete confirmation closes only the confirmation", async () => {
    const link = editor().locator("a[href*='tagId']");
    const deleteTag = page.getByRole("dialog").getByRole("button", { name: "Delete tag" });
    const onlyTagDialogLeft = () =>
      page.evaluate(
        () => document.querySelectorAll("[role=alertdialog]").length === 0 && document.querySelectorAll("[role=dialog][data-state=open]").length === 1,
      );
    const cases: { what: string; ask: () => Promise<unknown> }[] = [
      {
        what: "Escape once the confirmation has the keyboard",
        ask: async () => {
          await page.keyboard.press("Enter");
          await expect.poll(() => dialogs().count()).toBe(2);
          await expect.poll(keyboardInTopDialog).toBe(true);
          await page.keyboard.press("Escape");
        },
      },
      {
        what: "Escape typed at once as the confirmation takes the keyboard",
        // the key arrives in the same moment the confirmation takes the keyboard, before the page catches up
        ask: () =>
          deleteTag.evaluate((button) => {
            const escape = () => document.activeElement?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
            document.addEventListener("focusin", () => queueMicrotask(escape), { once: true, capture: true });
            (button as HTMLElement).click();
          }),
      },
    ];
    for (const { what, ask } of cases) {
      await link.click();
      await expect.poll(() => dialogs().count(), { message: what }).toBe(1);
      await deleteTag.focus();
      await ask();
      await expect.poll(onlyTagDialogLeft, { message: what }).toBe(true);
      await expect.poll(() => hasKeyboard(deleteTag), { message: what }).toBe(true);
      await close(1);
      await expect.poll(() => hasKeyboard(link), { message: what }).toBe(true);
    }
  });

  it("the image zoom dialog gives the keyboard back to the note's editor, as its button shows only under the pointer", async () => {
    const zoom = page.getByRole("button", { name: "Zoom image" });
    await caretAtEnd();
    await page.keyboard.press("Enter");
    await editor().evaluate((element, pixel) => {
      const transfer = new DataTransfer();
      const bytes = Uint8Array.from(atob(pixel), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], "pixel.png", { type: "image/png" }));
      element.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
    }, PIXEL);
    const image = editor().locator("[data-fileid] img").first();
    await image.hover();
    await zoom.focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => dialogs().count()).toBe(1);
    await page.mouse.move(0, 0);
    await close(1);
    await expect.poll(() => hasKeyboard(editor())).toBe(true);
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" after zoom");
    await expect.poll(() => editor().innerText()).toContain("after zoom");
  });
});

/** A one pixel PNG. */
const PIXEL = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
