import { Entry } from "@quendelworth/jazz-schema";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot } from "./lib/browser";
import { asBackend } from "./lib/backend";
import { type People, startPeople } from "./lib/people";

// Records written past the schema by another writer of the workspace (here the backend's own account,
// which administers it): a tag whose name is an object and a todo item whose name is a number, both
// linked to the person's open note. The note, its badges and its pickers still show; the workspace stays.

let people: People;

beforeAll(async () => {
  people = await startPeople("peer-records");
});

afterAll(async () => {
  await people?.stop();
});

/** Links a tag "groceries", a tag and a todo item it then writes over, to the note, as the backend. */
const spoilRelations = (workspaceId: string, noteId: string) =>
  asBackend(people.cloud, workspaceId, async (actions, account) => {
    const good = actions.createNewTag({ name: "groceries" });
    const spoilt = actions.createNewTag({ name: "spoilt" });
    const quest = await actions.newTodo({ text: "<p>Buy bread</p>" });
    for (const tagId of [good, spoilt]) await actions.addTagToEntry({ tagId, entryId: noteId });
    await actions.addQuestToEntry({ questId: quest, entryId: noteId });
    const note = await Entry.load(noteId, { loadAs: account, resolve: { tags: true, quests: true } });
    if (!note.$isLoaded) throw new Error("the backend cannot load the note");
    const tag = [...note.tags].find((t) => t?.$jazz.id === spoilt);
    const todo = [...note.quests].find((q) => q?.$jazz.id === quest);
    if (!tag?.$isLoaded || !todo?.$isLoaded) throw new Error("the links are not there");
    tag.$jazz.raw.set("name", { toString: 0 });
    todo.$jazz.raw.set("name", 42 as never);
  });

describe("records another writer spoilt", () => {
  it("leave the note, its other badges and its pickers on screen", async () => {
    const { signUpToWelcomeNote, see, open } = people;
    const { page, workspaceId, noteId } = await signUpToWelcomeNote("pat@example.com");
    await spoilRelations(workspaceId, noteId);
    await open(page, `/app/${workspaceId}/${noteId}`);
    await see(page, "Welcome to Notes - quendelworth");
    const relations = page.getByTestId("note-details").getByTestId("note-relations");
    await expect.poll(() => relations.innerText()).toContain("groceries");
    // the spoilt tag and the todo item keep their badges, with no name
    await expect.poll(() => relations.locator("[data-object-badge]").count()).toBe(3);
    await shot(page, "peer-records-note");

    await page.getByTestId("note-details").getByRole("button", { name: "Add relation" }).hover();
    await page.getByRole("button", { name: "Add tag" }).click();
    await expect.poll(() => page.getByRole("option").count()).toBe(2);
    await page.getByPlaceholder("Search or create tags...").fill("groc");
    await expect.poll(() => page.getByRole("option").count()).toBe(1);
    await shot(page, "peer-records-tag-picker");
    await page.keyboard.press("Escape");
    expect(await page.getByText("Unexpected error occurred").count()).toBe(0);
    expect(await page.getByText(/could not be shown/).count()).toBe(0);
  });
});
