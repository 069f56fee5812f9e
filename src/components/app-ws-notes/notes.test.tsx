import { Collection, Entry, QuendelWorkspace, Tag } from "@quendelworth/jazz-schema";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parse } from "yaml";
import { newWorkspaceFixture, renderInWorkspace, type TestWorkspace } from "@/testing/workspace";
import { queryClient } from "@/trpc";
import { EntryRelations } from "@/components/objects/entry-relations";
import { EntrySettingsDropdown } from "./entry-settings";
import { DisplaySimpleNote } from "@/components/objects/note-card";
import { NoteSelector } from "@/components/objects/note-selector";

const download = vi.hoisted(() => ({ calls: [] as { fileName: string; content: Blob }[], fail: null as Error | null }));
vi.mock("@/lib/download", () => ({
  downloadFile: async (file: { fileName: string; content: Blob }) => {
    if (download.fail) throw download.fail;
    download.calls.push(file);
  },
}));

let ws: TestWorkspace;

beforeEach(async () => {
  ws = await newWorkspaceFixture();
  download.calls = [];
  download.fail = null;
});

afterEach(() => {
  cleanup();
  queryClient.clear();
  vi.restoreAllMocks();
});

const linkedIds = async (entryId: string) => {
  const entry = await Entry.load(entryId, { resolve: { tags: true, collections: true, quests: true } });
  if (!entry.$isLoaded) throw new Error("note does not load");
  const ids = (list: Iterable<{ $jazz: { id: string } } | null>) => [...list].map((item) => item?.$jazz.id);
  return { tags: ids(entry.tags), collections: ids(entry.collections), quests: ids(entry.quests) };
};

const openMenuItem = async (name: string) => {
  const trigger = await screen.findByRole("button", { name: "Note menu" });
  fireEvent.pointerDown(trigger, { button: 0, ctrlKey: false });
  fireEvent.click(await screen.findByRole("menuitem", { name }));
};

describe("a note's relations", () => {
  it.each([
    ["tag", "Add tag", "Search or create tags...", 'Create tag "Urgent"', "tags"],
    ["collection", "Add to Collection", "Search or create collections...", 'Create collection "Urgent"', "collections"],
    ["todo item", "Add to Todo Item", "Search or create Todo Item...", 'Create Todo Item "Urgent"', "quests"],
  ] as const)("a %s created in its picker is linked on both sides, shown as a badge, and unlinked by its x", async (_kind, pickerLabel, placeholder, createLabel, list) => {
    const note = ws.actions.newNote({ text: "<h1>Plan</h1>" });
    renderInWorkspace(ws, <EntryRelations entryId={note.$jazz.id} />);
    fireEvent.click(await screen.findByRole("button", { name: pickerLabel }));
    fireEvent.change(await screen.findByPlaceholderText(placeholder), { target: { value: "Urgent" } });
    fireEvent.click(await screen.findByRole("button", { name: createLabel }));
    await waitFor(async () => expect((await linkedIds(note.$jazz.id))[list]).toHaveLength(1));
    const badges = screen.getByTestId("note-relations");
    await waitFor(() => expect(within(badges).getByText("Urgent")).toBeTruthy());
    fireEvent.click(within(badges).getByRole("button", { name: "Remove" }));
    await waitFor(async () => expect((await linkedIds(note.$jazz.id))[list]).toEqual([]));
  });

  it("a pick of a linked tag unlinks it; a failed link shows its toast", async () => {
    const note = ws.actions.newNote({ text: "<h1>Plan</h1>" });
    const tagId = ws.actions.createNewTag({ name: "home" });
    await ws.actions.addTagToEntry({ tagId, entryId: note.$jazz.id });
    renderInWorkspace(ws, <EntryRelations entryId={note.$jazz.id} />);
    fireEvent.click(await screen.findByRole("button", { name: "Add tag" }));
    fireEvent.click(await screen.findByRole("option", { name: /home/ }));
    await waitFor(async () => expect((await linkedIds(note.$jazz.id)).tags).toEqual([]));
    vi.spyOn(ws.actions, "addTagToEntry").mockRejectedValueOnce(new Error("offline"));
    fireEvent.click(await screen.findByRole("option", { name: /home/ }));
    expect(await screen.findByText("Failed to add tag")).toBeTruthy();
  });

  it("a note shown with links to records deleted meanwhile elsewhere loses them on both sides", async () => {
    const note = ws.actions.newNote({ text: "<h1>Plan</h1>" });
    const entryId = note.$jazz.id;
    const tagId = ws.actions.createNewTag({ name: "gone" });
    const collectionId = await ws.actions.createNewCollection({ name: "gone too" });
    await ws.actions.addTagToEntry({ tagId, entryId });
    await ws.actions.addCollectionToEntry({ collectionId, entryId });
    // as a delete on a device that had not yet seen the links leaves them
    const [tag, collection] = await Promise.all([Tag.load(tagId, { resolve: { entries: true } }), Collection.load(collectionId, { resolve: { entries: true } })]);
    if (!tag.$isLoaded || !collection.$isLoaded) throw new Error("not loaded");
    tag.$jazz.set("deleted", true);
    collection.$jazz.set("deleted", true);
    renderInWorkspace(ws, <EntryRelations entryId={entryId} />);
    await waitFor(async () => expect(await linkedIds(entryId)).toEqual({ tags: [], collections: [], quests: [] }));
    expect([tag.entries.length, collection.entries.length]).toEqual([0, 0]);
  });

  it("creating a tag whose identifier a linked tag of another name holds makes a tag of its own and keeps that tag linked", async () => {
    const note = ws.actions.newNote({ text: "<h1>Plan</h1>" });
    const tagId = ws.actions.createNewTag({ name: "Cafe" });
    await ws.actions.addTagToEntry({ tagId, entryId: note.$jazz.id });
    renderInWorkspace(ws, <EntryRelations entryId={note.$jazz.id} />);
    fireEvent.click(await screen.findByRole("button", { name: "Add tag" }));
    fireEvent.change(await screen.findByPlaceholderText("Search or create tags..."), { target: { value: "Café" } });
    fireEvent.click(await screen.findByRole("button", { name: 'Create tag "Café"' }));
    await waitFor(() => expect((screen.getByPlaceholderText("Search or create tags...") as HTMLInputElement).value).toBe(""));
    await waitFor(async () => expect((await linkedIds(note.$jazz.id)).tags).toHaveLength(2));
    const [kept, made] = (await linkedIds(note.$jazz.id)).tags;
    expect(kept).toBe(tagId);
    const workspace = await QuendelWorkspace.load(ws.workspaceId, { resolve: { tags: { $each: true } } });
    if (!workspace.$isLoaded) throw new Error("no workspace");
    expect(Object.values(workspace.tags).map((tag) => [tag.$jazz.id, tag.name])).toEqual([
      [tagId, "Cafe"],
      [made, "Café"],
    ]);
  });
});

describe("the note menu", () => {
  it("downloads the note as markdown with its relations in the front matter", async () => {
    const note = ws.actions.newNote({ text: "<h1>Trip: Rome</h1><p>pack</p>" });
    const tagId = ws.actions.createNewTag({ name: "travel" });
    await ws.actions.addTagToEntry({ tagId, entryId: note.$jazz.id });
    const questId = await ws.actions.newTodo({ text: "<p>Book hotel</p>" });
    await ws.actions.addQuestToEntry({ questId, entryId: note.$jazz.id });
    renderInWorkspace(ws, <EntrySettingsDropdown entryId={note.$jazz.id} />);
    await openMenuItem("Download note");
    await waitFor(() => expect(download.calls).toHaveLength(1));
    const [{ fileName, content }] = download.calls as [{ fileName: string; content: Blob }];
    expect(fileName).toBe("trip_rome.md");
    expect(content.type).toBe("text/markdown");
    const text = await content.text();
    expect(parse(text.split("\n\n---\n")[0]!.slice(4))).toMatchObject({ title: "Trip: Rome", tags: ["travel"], todo_items: ["Book hotel"] });
    expect(text.endsWith("# Trip: Rome\n\npack")).toBe(true);
  });

  it("copies the same markdown to the clipboard", async () => {
    const note = ws.actions.newNote({ text: "<h1>Copy me</h1><p>text</p>" });
    renderInWorkspace(ws, <EntrySettingsDropdown entryId={note.$jazz.id} />);
    await openMenuItem("Copy as markdown");
    await waitFor(async () => expect(await navigator.clipboard.readText()).toMatch(/^---\ntitle: Copy me\ncreated_at: .+\n\n---\n# Copy me\n\ntext$/));
  });

  it("a failed write into Downloads is shown to the person", async () => {
    download.fail = new Error("Permission denied");
    const note = ws.actions.newNote({ text: "<h1>Locked</h1>" });
    renderInWorkspace(ws, <EntrySettingsDropdown entryId={note.$jazz.id} />);
    await openMenuItem("Download note");
    expect(await screen.findByText("The note could not be saved to Downloads: Permission denied")).toBeTruthy();
  });

  it("deleting the only note opens a new empty note", async () => {
    const note = ws.actions.newNote({ text: "<h1>Only</h1>" });
    const { router } = renderInWorkspace(ws, <EntrySettingsDropdown entryId={note.$jazz.id} />, "?mode=focus");
    await openMenuItem("Delete note");
    const confirm = await screen.findByRole("alertdialog");
    await waitFor(() => expect(confirm.textContent).toContain("This will permanently delete the note Only"));
    await act(async () => fireEvent.click(within(confirm).getByRole("button", { name: "Continue" })));
    await waitFor(() => expect(router.state.location.pathname).toMatch(/\/co_\w+$/));
    const opened = router.state.location.pathname.split("/").pop()!;
    expect(opened).not.toBe(note.$jazz.id);
    expect(router.state.location.search).toEqual({ mode: "focus" });
    const workspace = await QuendelWorkspace.load(ws.workspaceId, { resolve: { notes: { $each: { text: true } } } });
    expect(workspace.$isLoaded && [...workspace.notes].map((n) => [n.$jazz.id, n.text.toString()])).toEqual([[opened, "<p></p>"]]);
  });

  it("deleting a note opens the newest remaining one, also when another member wrote it", async () => {
    const mine = ws.actions.newNote({ text: "<h1>Mine</h1>" });
    const older = ws.actions.newNote({ text: "<h1>Older</h1>" });
    const workspace = await QuendelWorkspace.load(ws.workspaceId, { resolve: { notes: true } });
    if (!workspace.$isLoaded) throw new Error("no workspace");
    const bobs = Entry.create(
      { version: 5, deleted: false, text: "<h1>Bob's</h1>", tags: [], collections: [], quests: [], attachments: [], creatorClerkUserId: "user_bob" },
      ws.owner,
    );
    workspace.notes.$jazz.unshift(bobs);
    const { router } = renderInWorkspace(ws, <EntrySettingsDropdown entryId={older.$jazz.id} />);
    await openMenuItem("Delete note");
    await act(async () => fireEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Continue" })));
    await waitFor(() => expect(router.state.location.pathname).toBe(`/app/${ws.workspaceId}/${bobs.$jazz.id}`));
    expect(mine.deleted).toBe(false);
  });
});

describe("the note card and the note picker", () => {
  it("a card takes no space for an empty note; Show Details shows the relations without opening the note", async () => {
    const empty = ws.actions.newNote({});
    const note = ws.actions.newNote({ text: "<h1>Card</h1><p>body text</p>" });
    const tagId = ws.actions.createNewTag({ name: "seen" });
    await ws.actions.addTagToEntry({ tagId, entryId: note.$jazz.id });
    const onClick = vi.fn();
    const { router, view } = renderInWorkspace(
      ws,
      <div data-testid="cards">
        <DisplaySimpleNote entryId={empty.$jazz.id} />
        <DisplaySimpleNote entryId={note.$jazz.id} onClick={onClick} />
      </div>,
    );
    const card = await screen.findByRole("link");
    expect(view.getByTestId("cards").children).toHaveLength(1);
    fireEvent.click(within(card).getByRole("button", { name: "Show Details" }));
    expect(await within(card).findByText("seen")).toBeTruthy();
    expect(within(card).getByRole("button", { name: "Hide Details" })).toBeTruthy();
    expect(onClick).not.toHaveBeenCalled();
    expect(router.state.location.pathname).toBe(`/app/${ws.workspaceId}/`);
    fireEvent.keyDown(card, { key: "Enter" });
    await waitFor(() => expect(router.state.location.pathname).toBe(`/app/${ws.workspaceId}/${note.$jazz.id}`));
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it("the picker leaves out notes without a title and deleted ones", async () => {
    ws.actions.newNote({});
    const gone = ws.actions.newNote({ text: "<h1>Gone</h1>" });
    const kept = ws.actions.newNote({ text: "<h1>Kept</h1>" });
    await ws.actions.deleteNote({ noteId: gone.$jazz.id });
    const onSelect = vi.fn();
    renderInWorkspace(
      ws,
      <NoteSelector selectedNotes={[kept.$jazz.id]} onSelect={onSelect}>
        <button type="button">pick</button>
      </NoteSelector>,
    );
    fireEvent.click(await screen.findByRole("button", { name: "pick" }));
    const options = await screen.findAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual(["Kept"]);
    expect(within(options[0]!).getByLabelText("Selected")).toBeTruthy();
    fireEvent.click(options[0]!);
    expect(onSelect).toHaveBeenCalledWith(kept.$jazz.id);
  });
});
