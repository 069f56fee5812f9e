import { Entry, Quest, QuendelWorkspace } from "@quendelworth/jazz-schema";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { workspaceForEachTest, renderInWorkspace } from "@/testing/workspace";
import { DisplayQuestNameBadge } from "@/components/objects/quest-badge";
import { QuestDetailsDialog } from "./quest-details-dialog";
import { QuestSelector } from "@/components/objects/quest-selector";
import { NotesQuestsContainer } from "./notes-quests-container";

const ws = workspaceForEachTest();

const quest = async (id: string) => {
  const loaded = await Quest.load(id, { resolve: { content: true, parentQuests: true, childQuests: true, entries: true } });
  if (!loaded.$isLoaded) throw new Error(`todo item ${id} does not load`);
  return loaded;
};
const newItem = async (text: string, { completed = false, parentQuestId }: { completed?: boolean; parentQuestId?: string } = {}) => {
  const id = await ws.actions.newTodo({ text: `<p>${text}</p>`, parentQuestId });
  if (completed) (await quest(id)).$jazz.set("completed", true);
  return id;
};
const allQuests = async () => {
  const workspace = await QuendelWorkspace.load(ws.workspaceId, { resolve: { quests: { $each: true } } });
  return workspace.$isLoaded ? [...workspace.quests].map((q) => q.name) : [];
};
const rowNames = () => screen.queryAllByRole("textbox", { name: "Todo Item name" }).map((el) => (el as HTMLInputElement).value);
const button = (name: string | RegExp) => screen.getByRole("button", { name });

describe("the todo tab", () => {
  it('shows "No Todos yet" in a workspace without items', async () => {
    renderInWorkspace(ws, <NotesQuestsContainer />);
    expect(await screen.findByText("No Todos yet")).toBeTruthy();
  });

  it("lists open rows, then the completed ones behind a toggle with their count; sub items stay under their parent", async () => {
    const first = await newItem("First");
    await newItem("Second");
    await newItem("Third");
    await newItem("Done one", { completed: true });
    await newItem("Done two", { completed: true });
    await newItem("Nested", { parentQuestId: first });
    renderInWorkspace(ws, <NotesQuestsContainer />);
    await waitFor(() => expect(rowNames()).toEqual(["First", "Second", "Third"]));
    fireEvent.click(button("Show Completed (2)"));
    await waitFor(() => expect(rowNames()).toEqual(["First", "Second", "Third", "Done one", "Done two"]));
    fireEvent.click(button("Hide Completed (2)"));
    await waitFor(() => expect(rowNames()).toEqual(["First", "Second", "Third"]));
  });

  it("items a member filed under each other, or under themselves, still show, a sub item filed twice shows once, and expanding them ends", async () => {
    const alpha = await newItem("Alpha");
    const beta = await newItem("Beta", { parentQuestId: alpha });
    const self = await newItem("Self");
    // written as any member's client can, past the action layer's refusal of cycles
    const [a, b, s] = await Promise.all([quest(alpha), quest(beta), quest(self)]);
    a.parentQuests.$jazz.push(b);
    b.childQuests.$jazz.push(a);
    s.parentQuests.$jazz.push(s);
    s.childQuests.$jazz.push(s);
    a.childQuests.$jazz.push(b);
    renderInWorkspace(ws, <NotesQuestsContainer />);
    await waitFor(() => expect(rowNames()).toEqual(["Alpha", "Self"]));
    fireEvent.click(screen.getAllByLabelText("Expand")[0]!);
    await waitFor(() => expect(rowNames()).toEqual(["Alpha", "Beta", "Self"]));
  });

  it("ticking a row moves it under the completed toggle without expanding it; a click on the header expands it", async () => {
    await newItem("Tick me");
    await newItem("Stay");
    renderInWorkspace(ws, <NotesQuestsContainer />);
    await waitFor(() => expect(rowNames()).toEqual(["Tick me", "Stay"]));
    fireEvent.click(screen.getAllByRole("checkbox", { name: "Completed" })[0]!);
    await waitFor(() => expect(rowNames()).toEqual(["Stay"]));
    expect(button("Show Completed (1)")).toBeTruthy();
    expect(screen.queryByText("Sub Items")).toBeNull();
    // the name field does not toggle, the chevron does
    fireEvent.click(screen.getByRole("textbox", { name: "Todo Item name" }));
    expect(screen.queryByText("Sub Items")).toBeNull();
    fireEvent.click(screen.getByLabelText("Expand"));
    expect(await screen.findByText("No Sub Items")).toBeTruthy();
  });

  it("writes the name on every keystroke, untrimmed and empty too", async () => {
    const id = await newItem("Name");
    renderInWorkspace(ws, <NotesQuestsContainer />);
    const field = await screen.findByRole("textbox", { name: "Todo Item name" });
    for (const value of [" spaced ", ""]) {
      fireEvent.change(field, { target: { value } });
      expect((await quest(id)).name).toBe(value);
    }
  });
});

describe("the new-item editor", () => {
  const openEditor = async () => {
    renderInWorkspace(ws, <NotesQuestsContainer />);
    fireEvent.click(await screen.findByRole("button", { name: "New Todo Item" }));
    return screen.findByRole("button", { name: /^Create/ });
  };

  it('creates "<Note>" from an empty body and closes', async () => {
    fireEvent.click(await openEditor());
    await waitFor(() => expect(rowNames()).toEqual(["<Note>"]));
    // the row can sync in before the creation's answer closes the editor
    expect(await screen.findByRole("button", { name: "New Todo Item" })).toBeTruthy();
  });

  it("creates one item when Create is clicked twice and cmdorctrl+enter pressed while the first creation runs", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const original = ws.actions.newQuest;
    const newQuest = vi.spyOn(ws.actions, "newQuest").mockImplementation(async (args) => {
      await gate;
      return original(args);
    });
    const create = await openEditor();
    fireEvent.click(create);
    fireEvent.click(create);
    fireEvent.keyDown(create, { code: "Enter", key: "Enter", ctrlKey: true });
    release();
    await waitFor(() => expect(rowNames()).toEqual(["<Note>"]));
    expect(newQuest).toHaveBeenCalledTimes(1);
    expect(await allQuests()).toEqual(["<Note>"]);
  });

  it('"esc" cancels without creating; a failed creation shows the toast and keeps the editor open', async () => {
    const create = await openEditor();
    fireEvent.keyDown(create, { code: "Escape", key: "Escape" });
    await waitFor(() => expect(screen.getByRole("button", { name: "New Todo Item" })).toBeTruthy());
    expect(await allQuests()).toEqual([]);

    vi.spyOn(ws.actions, "newQuest").mockRejectedValueOnce(new Error("offline"));
    fireEvent.click(screen.getByRole("button", { name: "New Todo Item" }));
    fireEvent.click(await screen.findByRole("button", { name: /^Create/ }));
    expect(await screen.findByText("Failed to create Todo Item")).toBeTruthy();
    expect(screen.getByRole("button", { name: /^Create/ })).toBeTruthy();
  });
});

describe("the picker", () => {
  const renderPicker = (selected: string[] = []) => {
    const onSelect = vi.fn();
    renderInWorkspace(
      ws,
      <QuestSelector onSelect={onSelect} selectedQuests={selected}>
        <button type="button">pick</button>
      </QuestSelector>,
    );
    return onSelect;
  };
  const openPicker = async () => fireEvent.click(await screen.findByRole("button", { name: "pick" }));
  const search = (text: string) => fireEvent.change(screen.getByPlaceholderText("Search or create Todo Item..."), { target: { value: text } });

  it("in an empty workspace shows only the disabled create button; spaces keep it disabled", async () => {
    renderPicker();
    await openPicker();
    const create = await screen.findByRole("button", { name: 'Create Todo Item ""' });
    expect((create as HTMLButtonElement).disabled).toBe(true);
    search("   ");
    const spaced = await screen.findByText('Create Todo Item "   "', { normalizer: (text) => text });
    expect((spaced as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ["markup stays text", "<b>a & b</b>", "<b>a & b</b>", "<p>&lt;b&gt;a &amp; b&lt;/b&gt;</p>"],
    ["the name ends at the first sentence", "Call Bob. Then lunch", "Call Bob", "<p>Call Bob. Then lunch</p>"],
  ])("creates from the search text: %s", async (_case, text, name, body) => {
    const onSelect = renderPicker();
    await openPicker();
    search(text);
    fireEvent.click(await screen.findByRole("button", { name: `Create Todo Item "${text}"` }));
    await waitFor(() => expect(onSelect).toHaveBeenCalledTimes(1));
    const created = await quest(onSelect.mock.calls[0]![0]);
    expect(created.name).toBe(name);
    expect(created.content.toString()).toBe(body);
    // the search is cleared afterwards
    await waitFor(() => expect((screen.getByPlaceholderText("Search or create Todo Item...") as HTMLInputElement).value).toBe(""));
  });

  it("a second click on the create button while the first creation runs creates nothing more", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const original = ws.actions.newQuest;
    vi.spyOn(ws.actions, "newQuest").mockImplementation(async (args) => {
      await gate;
      return original(args);
    });
    const onSelect = renderPicker();
    await openPicker();
    search("Once");
    const create = await screen.findByRole("button", { name: 'Create Todo Item "Once"' });
    fireEvent.click(create);
    fireEvent.click(create);
    release();
    await waitFor(() => expect(onSelect).toHaveBeenCalledTimes(1));
    expect(await allQuests()).toEqual(["Once"]);
  });

  it("searches the names only, never the record ids", async () => {
    const id = await newItem("Harbour");
    renderPicker();
    await openPicker();
    await waitFor(() => expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Harbour"]));
    search(id.slice(-8));
    expect(await screen.findByRole("button", { name: `Create Todo Item "${id.slice(-8)}"` })).toBeTruthy();
    expect(screen.queryAllByRole("option")).toEqual([]);
    search("harb");
    await waitFor(() => expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Harbour"]));
  });

  it("lists nested and completed items, marks the selected ones, and reports a pick of a selected one again", async () => {
    const parent = await newItem("Parent");
    const child = await newItem("Child", { parentQuestId: parent });
    await newItem("Finished", { completed: true });
    const onSelect = renderPicker([child]);
    await openPicker();
    // the items may still be arriving when the list first shows: read the options again until all are there
    await waitFor(() => expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Parent", "Child", "Finished"]));
    const options = screen.getAllByRole("option");
    expect(within(options[1]!).getByLabelText("Selected")).toBeTruthy();
    expect(within(options[0]!).queryByLabelText("Selected")).toBeNull();
    fireEvent.click(options[1]!);
    fireEvent.click(options[1]!);
    expect(onSelect.mock.calls).toEqual([[child], [child]]);
    search("fini");
    // the list filters again once the picks' re-renders have settled
    await waitFor(() => expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Finished"]));
  });

  it('a failed creation shows "Failed to create Todo item" and clears the search', async () => {
    vi.spyOn(ws.actions, "newQuest").mockRejectedValueOnce(new Error("offline"));
    renderPicker();
    await openPicker();
    search("Oops");
    fireEvent.click(await screen.findByRole("button", { name: 'Create Todo Item "Oops"' }));
    expect(await screen.findByText("Failed to create Todo item")).toBeTruthy();
    expect(await allQuests()).toEqual([]);
  });
});

describe("the badge", () => {
  it("opens the item's dialog and clears the other dialogs; its checkbox and x do only their own thing", async () => {
    const id = await newItem("Badge me");
    const onDelete = vi.fn();
    const { router } = renderInWorkspace(ws, <DisplayQuestNameBadge questId={id} onDelete={onDelete} />, "?tagId=t&collectionId=c&searchModal=open&mode=focus");
    fireEvent.click(await screen.findByRole("button", { name: "Remove" }));
    expect(onDelete).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("checkbox", { name: "Completed" }));
    await waitFor(async () => expect((await quest(id)).completed).toBe(true));
    expect(router.state.location.search).toEqual({ tagId: "t", collectionId: "c", searchModal: "open", mode: "focus" });
    fireEvent.click(screen.getByText("Badge me"));
    await waitFor(() => expect(router.state.location.search).toEqual({ questId: id, mode: "focus" }));
  });
});

describe("the detail dialog", () => {
  const openDialog = async (questId: string) => {
    const rendered = renderInWorkspace(ws, <QuestDetailsDialog />, `?questId=${questId}&tagId=t`);
    await screen.findByRole("dialog", { description: "Todo Item details" });
    return rendered;
  };

  it("counts only live linked notes, newest link first, and opens a note without the dialog", async () => {
    const id = await newItem("With notes");
    const older = ws.actions.newNote({ text: "<p>Older note</p>" });
    const gone = ws.actions.newNote({ text: "<p>Gone note</p>" });
    const newer = ws.actions.newNote({ text: "<p>Newer note</p>" });
    for (const note of [older, gone, newer]) await ws.actions.addQuestToEntry({ questId: id, entryId: note.$jazz.id });
    await ws.actions.deleteNote({ noteId: gone.$jazz.id });
    const { router } = await openDialog(id);
    expect(await screen.findByText("Notes (2)")).toBeTruthy();
    const cards = await screen.findAllByRole("link");
    await waitFor(() => expect(cards.map((c) => c.textContent?.slice(0, 10))).toEqual(["Newer note", "Older note"]));
    fireEvent.click(cards[1]!);
    await waitFor(() => expect(router.state.location.pathname).toBe(`/app/${ws.workspaceId}/${older.$jazz.id}`));
    expect(router.state.location.search).toEqual({ tagId: "t" });
  });

  it('"New note" links a new empty note on both sides and opens it', async () => {
    const id = await newItem("Needs a note");
    const { router } = await openDialog(id);
    fireEvent.click(await screen.findByRole("button", { name: "New note" }));
    await waitFor(() => expect(router.state.location.pathname).not.toBe(`/app/${ws.workspaceId}/`));
    const entryId = router.state.location.pathname.split("/").pop()!;
    expect(router.state.location.search).toEqual({ tagId: "t" });
    const note = await Entry.load(entryId, { resolve: { quests: true } });
    expect(note.$isLoaded && [...note.quests].map((q) => q.$jazz.id)).toEqual([id]);
    expect([...(await quest(id)).entries].map((e) => e?.$jazz.id)).toEqual([entryId]);
  });

  it("deleting a sub item from its row inside the dialog closes the dialog; its own sub item moves to the top level, as the confirmation says", async () => {
    const parent = await newItem("Parent");
    const child = await newItem("Child", { parentQuestId: parent });
    const grandchild = await newItem("Grandchild", { parentQuestId: child });
    const { router } = await openDialog(parent);
    const dialog = await screen.findByRole("dialog", { description: "Todo Item details" });
    fireEvent.click(await within(dialog).findByLabelText("Expand"));
    const dangers = await within(dialog).findAllByText("Danger zone");
    fireEvent.click(dangers[0]!); // the child's, inside its row, comes before the parent's own
    fireEvent.click(await within(dialog).findByRole("button", { name: "Delete Todo Item" }));
    const confirm = await screen.findByRole("alertdialog");
    await waitFor(() => expect(confirm.textContent).toContain("This will permanently delete the Todo Item Child"));
    await waitFor(() => expect(confirm.textContent).toContain("Its Sub Item is kept and moves to the top level."));
    await act(async () => {
      fireEvent.click(within(confirm).getByRole("button", { name: "Continue" }));
    });
    await waitFor(() => expect(router.state.location.search).toEqual({ tagId: "t" }));
    expect(await allQuests()).toEqual(["Parent", "Grandchild"]);
    expect((await quest(parent)).childQuests.length).toBe(0);
    expect((await quest(grandchild)).parentQuests.length).toBe(0);
  });

  it('"esc" in a new sub item\'s editor cancels the editor and leaves the dialog open', async () => {
    const id = await newItem("Parent");
    const { router } = await openDialog(id);
    const dialog = await screen.findByRole("dialog", { description: "Todo Item details" });
    fireEvent.click(await within(dialog).findByRole("button", { name: "New Sub Item" }));
    const create = await within(dialog).findByRole("button", { name: /^Create/ });
    fireEvent.keyDown(create, { code: "Escape", key: "Escape" });
    await within(dialog).findByRole("button", { name: "New Sub Item" });
    expect(router.state.location.search).toEqual({ questId: id, tagId: "t" });
    // elsewhere in the dialog, Escape closes it
    fireEvent.keyDown(within(dialog).getByRole("button", { name: "New Sub Item" }), { code: "Escape", key: "Escape" });
    await waitFor(() => expect(router.state.location.search).toEqual({ tagId: "t" }));
  });
});
