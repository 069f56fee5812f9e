import { readFileSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { parse } from "yaml";
import { asBackend } from "./lib/backend";
import { type People, startPeople } from "./lib/people";

// One person's note: tagged with a new tag, filed into a collection and into a sub-collection of it,
// downloaded as markdown (front matter read back), then deleted as the only note, which lands on a new
// empty note. Sub-collections come only from callers outside the app: here the backend's own account,
// which administers the workspace, makes one.

let people: People;

beforeAll(async () => {
  people = await startPeople("note-view");
});

afterAll(async () => {
  await people?.stop();
});

const shots = process.env.QW_SCREENSHOT_DIR;
const shot = async (page: Page, name: string) => {
  if (shots) await page.screenshot({ path: `${shots}/note-view-${name}.png` });
};

/** Opens one of the note's pickers from the "+" row and creates `name` in it. */
async function createInPicker(page: Page, picker: string, placeholder: string, create: string, name: string) {
  await page.getByTestId("note-details").getByRole("button", { name: "Add relation" }).hover();
  await page.getByRole("button", { name: picker }).click();
  await page.getByPlaceholder(placeholder).fill(name);
  await page.getByRole("button", { name: `${create} "${name}"` }).click();
  await page.keyboard.press("Escape");
}

/** Makes a collection under `parentId` as the backend, an outside caller, would. */
const subCollection = (workspaceId: string, parentId: string, name: string) =>
  asBackend(people.cloud, workspaceId, (actions) => actions.createNewCollection({ name, parentCollectionId: parentId }));

describe("the note view", () => {
  it("tags a note with a new tag, files it into a nested collection, downloads it, and deleting the only note opens a new one", async () => {
    const { signUp, see, reach, open } = people;
    const page = await signUp("nora@example.com");
    await page.getByRole("button", { name: "Create Personal Workspace" }).click();
    await reach(page, /\/app\/co_z[^/]+\/co_z[^/?]+/);
    const [, , workspaceId, firstNote] = new URL(page.url()).pathname.split("/");

    // a note of its own, so the title is known
    await open(page, `/app/${workspaceId}/${firstNote}`);
    const editor = page.locator(".tiptap[contenteditable='true']").first();
    await editor.click();
    await page.keyboard.press("Control+a");
    await page.keyboard.type("Trip: Rome #1\n");
    await page.keyboard.type("pack the bags");

    const tagName = 'urgent: "now"';
    await createInPicker(page, "Add tag", "Search or create tags...", "Create tag", tagName);
    const relations = page.getByTestId("note-details").getByTestId("note-relations");
    await expect.poll(() => relations.innerText()).toContain(tagName);
    await createInPicker(page, "Add to Collection", "Search or create collections...", "Create collection", "- Travel");
    await expect.poll(() => relations.innerText()).toContain("- Travel");
    await shot(page, "relations");

    // a sub-collection of it, made outside the app, shows under it in the tab; the note goes into it too
    await open(page, `/app/${workspaceId}/${firstNote}?menuTab=collections`);
    const travel = page.locator("[data-collection-node]").filter({ hasText: "- Travel" }).first();
    const travelId = (await travel.getAttribute("data-collection-node"))!;
    await subCollection(workspaceId!, travelId, "Rome: day 1");
    await travel.getByText("- Travel").click();
    await see(page, "Rome: day 1");
    await page.getByTestId("note-details").getByRole("button", { name: "Add relation" }).hover();
    await page.getByRole("button", { name: "Add to Collection" }).click();
    await page.getByPlaceholder("Search or create collections...").fill("Rome");
    await page.getByRole("option", { name: "Rome: day 1" }).click();
    await page.keyboard.press("Escape");
    await expect.poll(() => relations.innerText()).toContain("Rome: day 1");
    await shot(page, "collections");

    const downloadEvent = page.waitForEvent("download");
    await page.getByRole("button", { name: "Note menu" }).click();
    await page.getByRole("menuitem", { name: "Download note" }).click();
    const download = await downloadEvent;
    expect(download.suggestedFilename()).toBe("trip.md");
    const text = readFileSync((await download.path())!, "utf8");
    const front = parse(text.slice(4, text.indexOf("\n\n---\n") + 1));
    expect(front).toMatchObject({ collections: ["- Travel", "Rome: day 1"], tags: [tagName] });
    expect(front.title).toBe("Trip");
    expect(new Date(front.created_at).toISOString()).toBe(front.created_at);
    expect(text).toContain("pack the bags");

    // the workspace's only note deleted: a new, empty note opens
    await page.getByRole("button", { name: "Note menu" }).click();
    await page.getByRole("menuitem", { name: "Delete note" }).click();
    const confirm = page.getByRole("alertdialog");
    await expect.poll(() => confirm.innerText()).toContain("This will permanently delete the note");
    await shot(page, "confirm");
    await confirm.getByRole("button", { name: "Continue" }).click();
    await expect.poll(() => new URL(page.url()).pathname, { timeout: 30_000 }).not.toContain(firstNote);
    await reach(page, /\/app\/co_z[^/]+\/co_z[^/?]+/);
    await expect.poll(async () => (await page.getByTestId("note-scroll").locator(".tiptap").innerText()).trim()).toBe("");
    expect(await relations.innerText()).toBe("");
    await shot(page, "new-note");
  });
});
