import { Collection, QuendelWorkspace } from "@quendelworth/jazz-schema";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { workspaceForEachTest, renderInWorkspace } from "@/testing/workspace";
import { CollectionDetailsDialog } from "./collection-details-dialog";
import { NotesCollectionsContainer } from "./notes-collections-container";

const ws = workspaceForEachTest();

const collection = (name: string, parentCollectionId?: string) => ws.actions.createNewCollection({ name, parentCollectionId });
const file = async (collectionId: string, ...titles: string[]) => {
  const notes = titles.map((title) => ws.actions.newNote({ text: `<h1>${title}</h1>` }));
  for (const note of notes) await ws.actions.addCollectionToEntry({ collectionId, entryId: note.$jazz.id });
  return notes;
};
const node = (id: string) => document.querySelector(`[data-collection-node="${id}"]`) as HTMLElement;
const expand = async (id: string) => {
  await waitFor(() => expect(node(id)).toBeTruthy());
  fireEvent.click(within(node(id)).getAllByRole("button")[0]!);
};
const collectionNames = async () => {
  const workspace = await QuendelWorkspace.load(ws.workspaceId, { resolve: { collections: { $each: true } } });
  return workspace.$isLoaded ? [...workspace.collections].map((c) => c.name) : [];
};

describe("the collections tab", () => {
  it('says "No collections yet" without any, and an expanded empty one offers "Add note"', async () => {
    renderInWorkspace(ws, <NotesCollectionsContainer />);
    expect(await screen.findByText("No collections yet")).toBeTruthy();
    const id = await collection("Empty");
    await expand(id);
    expect(await screen.findByText("This collection is empty.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Add note" })).toBeTruthy();
  });

  it("shows sub-collections first, then the notes oldest filing first; the dialog lists them newest first", async () => {
    const parent = await collection("Work");
    await collection("Alpha", parent);
    await collection("Beta", parent);
    await file(parent, "One", "Two", "Three");
    renderInWorkspace(ws, <NotesCollectionsContainer />);
    await expand(parent);
    await within(node(parent)).findByRole("link", { name: "Three" });
    // sub-collections first, then the note rows
    const texts = [...node(parent).querySelectorAll("[data-collection-node] > div span.truncate, a span.truncate")].map((el) => el.textContent);
    expect(texts).toEqual(["Work", "Alpha", "Beta", "One", "Two", "Three"]);
    cleanup();
    renderInWorkspace(ws, <CollectionDetailsDialog />, `?collectionId=${parent}`);
    expect(await screen.findByText("Notes in collection (3)")).toBeTruthy();
    await waitFor(() => expect(screen.getAllByRole("link").map((card) => card.querySelector("span")?.textContent)).toEqual(["Three", "Two", "One"]));
  });

  it("a note row opens the note with the focus on it", async () => {
    const id = await collection("Read");
    const [note] = await file(id, "Book");
    const { router } = renderInWorkspace(ws, <NotesCollectionsContainer />, "?focus=chat&menuTab=collections");
    await expand(id);
    fireEvent.click(await screen.findByRole("link", { name: "Book" }));
    await waitFor(() => expect(router.state.location.pathname).toBe(`/app/${ws.workspaceId}/${note!.$jazz.id}`));
    expect(router.state.location.search).toEqual({ focus: "note", menuTab: "collections" });
  });

  it("creates a collection with an empty name from the New Collection dialog", async () => {
    renderInWorkspace(ws, <NotesCollectionsContainer />);
    fireEvent.click(await screen.findByRole("button", { name: "New Collection" }));
    fireEvent.click(await screen.findByRole("button", { name: "Create collection" }));
    await waitFor(async () => expect(await collectionNames()).toEqual([""]));
    await waitFor(() => expect(screen.queryByText("No collections yet")).toBeNull());
  });
});

describe("the collection dialog", () => {
  it("a collection whose filed notes are all deleted shows no notes section, and is empty in the tree", async () => {
    const id = await collection("Old");
    const [note] = await file(id, "Gone");
    await ws.actions.deleteNote({ noteId: note!.$jazz.id });
    renderInWorkspace(ws, <CollectionDetailsDialog />, `?collectionId=${id}`);
    expect(await screen.findByText("Delete collection")).toBeTruthy();
    expect(screen.queryByText(/Notes in collection/)).toBeNull();
    cleanup();
    renderInWorkspace(ws, <NotesCollectionsContainer />);
    await expand(id);
    expect(await within(node(id)).findByText("This collection is empty.")).toBeTruthy();
  });

  it("deleting a collection with sub-collections makes them top-level and closes the dialog", async () => {
    const parent = await collection("Parent");
    const child = await collection("Child", parent);
    const { router } = renderInWorkspace(
      ws,
      <>
        <NotesCollectionsContainer />
        <CollectionDetailsDialog />
      </>,
      `?collectionId=${parent}&tagId=t`,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Delete collection" }));
    const confirm = await screen.findByRole("alertdialog");
    expect(confirm.textContent).toContain("This will permanently delete the collection Parent");
    await act(async () => fireEvent.click(within(confirm).getByRole("button", { name: "Continue" })));
    await waitFor(() => expect(router.state.location.search).toEqual({ tagId: "t" }));
    await waitFor(() => expect(node(child)).toBeTruthy());
    const loaded = await Collection.load(child);
    expect(loaded.$isLoaded && loaded.$jazz.raw.get("parentCollection")).toBeFalsy();
    expect(await collectionNames()).toEqual(["Child"]);
  });
});
