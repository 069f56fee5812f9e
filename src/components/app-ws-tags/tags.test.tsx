import { Entry, QuendelWorkspace, Tag } from "@quendelworth/jazz-schema";
import { co, z } from "jazz-tools";
import { DEFAULT_COLORS } from "@quendelworth/shared-model";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { workspaceForEachTest, renderInWorkspace } from "@/testing/workspace";
import { DisplayTagNameBadge } from "@/components/objects/tag-badge";
import { TagDetailsDialog } from "./tag-details-dialog";
import { TagSelector } from "@/components/objects/tag-selector";

const ws = workspaceForEachTest();

const renderPicker = (selected: string[] = []) => {
  const onSelect = vi.fn();
  renderInWorkspace(
    ws,
    <TagSelector onSelect={onSelect} selectedTags={selected}>
      <button type="button">pick</button>
    </TagSelector>,
  );
  return onSelect;
};
const openPicker = async () => fireEvent.click(await screen.findByRole("button", { name: "pick" }));
const search = (text: string) => fireEvent.change(screen.getByPlaceholderText("Search or create tags..."), { target: { value: text } });
const tagNames = async () => {
  const workspace = await QuendelWorkspace.load(ws.workspaceId, { resolve: { tags: { $each: true } } });
  return workspace.$isLoaded ? Object.values(workspace.tags).map((tag) => tag?.name) : [];
};

describe("the tag badge", () => {
  it("is drawn in the tag's colour, opens its dialog and clears the other dialogs; the x only removes", async () => {
    const tagId = ws.actions.createNewTag({ name: "violet", color: "#805AD5" });
    const onDelete = vi.fn();
    const { router } = renderInWorkspace(ws, <DisplayTagNameBadge tagId={tagId} onDelete={onDelete} />, "?questId=q&collectionId=c&searchModal=open&focus=chat");
    const name = await screen.findByText("violet");
    const badge = name.closest("[data-object-badge]") as HTMLElement;
    // the browser reads eight-digit colours back as rgba; the alpha is 0x15 and 0x30
    expect(badge.getAttribute("style")).toMatch(/background-color: (#805AD515|rgba\(128, 90, 213, 0\.08)/i);
    expect(badge.getAttribute("style")).toMatch(/border-color: (#805AD530|rgba\(128, 90, 213, 0\.19)/i);
    expect(badge.getAttribute("style")).toMatch(/(^|;)\s*color: (#805AD5|rgb\(128, 90, 213\))/i);
    fireEvent.click(within(badge).getByRole("button", { name: "Remove" }));
    expect(onDelete).toHaveBeenCalledTimes(1);
    expect(router.state.location.search).toEqual({ questId: "q", collectionId: "c", searchModal: "open", focus: "chat" });
    fireEvent.click(name);
    await waitFor(() => expect(router.state.location.search).toEqual({ tagId, focus: "chat" }));
  });
});

describe("the tag picker", () => {
  it('in a workspace without tags shows only the disabled "Write to create tag"', async () => {
    renderPicker();
    await openPicker();
    const button = await screen.findByRole("button", { name: "Write to create tag" });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryAllByRole("option")).toEqual([]);
  });

  it("finds a tag by a keyword its name lacks", async () => {
    const tagId = ws.actions.createNewTag({ name: "work" });
    const workspace = await QuendelWorkspace.load(ws.workspaceId, { resolve: { tags: { $each: { keywords: true } } } });
    if (!workspace.$isLoaded) throw new Error("no workspace");
    Object.values(workspace.tags)[0]!.keywords.$jazz.push("office");
    const onSelect = renderPicker();
    await openPicker();
    search("office");
    const [option] = await screen.findAllByRole("option");
    expect(option!.textContent).toBe("work");
    fireEvent.click(option!);
    expect(onSelect).toHaveBeenCalledWith(tagId);
  });

  it("creates a tag named as typed, spaces kept, with one of the default colours, and hands it over", async () => {
    const onSelect = renderPicker();
    await openPicker();
    search("  spaced  ");
    fireEvent.click(await screen.findByText('Create tag "  spaced  "', { normalizer: (text) => text }));
    await waitFor(() => expect(onSelect).toHaveBeenCalledTimes(1));
    expect(await tagNames()).toEqual(["  spaced  "]);
    const created = await Tag.load(onSelect.mock.calls[0]![0]);
    expect(created.$isLoaded && DEFAULT_COLORS).toContain(created.$isLoaded && created.color);
    await waitFor(() => expect((screen.getByPlaceholderText("Search or create tags...") as HTMLInputElement).value).toBe(""));
  });

  it.each([
    ["2024", "2025"],
    ["C++", "C#"],
    // the fuzzy search lists "2010" for "2011"
    ["2010", "2011"],
  ])('with "%s" there, "%s" is a tag of its own', async (existing, typed) => {
    const held = ws.actions.createNewTag({ name: existing });
    const onSelect = renderPicker();
    await openPicker();
    search(typed);
    fireEvent.click(await screen.findByRole("button", { name: `Create tag "${typed}"` }));
    await waitFor(() => expect(onSelect).toHaveBeenCalledTimes(1));
    expect(onSelect.mock.calls[0]![0]).not.toBe(held);
    expect((await tagNames()).sort()).toEqual([existing, typed].sort());
  });

  it("offers no creation beside a tag of the very name typed", async () => {
    ws.actions.createNewTag({ name: "Errands" });
    renderPicker();
    await openPicker();
    search("errands");
    expect(await screen.findAllByRole("option")).toHaveLength(1);
    expect(screen.queryByRole("button", { name: /^Create tag/ })).toBeNull();
  });
});

describe("tags of one name made apart", () => {
  it("the picker merges a tag that lost its key into the tag of its name, keeping its notes", async () => {
    const note = ws.actions.newNote({ text: "<p>n</p>" });
    const lost = ws.actions.createNewTag({ name: "alpha" });
    await ws.actions.addTagToEntry({ tagId: lost, entryId: note.$jazz.id });
    // another member's "alpha", filed under the same key at the same time, won it
    const workspace = await QuendelWorkspace.load(ws.workspaceId, { resolve: { tags: true } });
    if (!workspace.$isLoaded) throw new Error("no workspace");
    const owner = workspace.$jazz.owner;
    const kept = Tag.create({ version: 2, tagId: "tag:alpha", deleted: false, name: "alpha", color: "#805AD5", content: co.richText().create("", owner), keywords: co.list(z.string()).create([], owner), entries: co.list(Entry).create([], owner) }, owner);
    workspace.tags.$jazz.set("tag:alpha", kept);
    renderPicker();
    await waitFor(async () => {
      const entry = await Entry.load(note.$jazz.id, { resolve: { tags: true } });
      expect(entry.$isLoaded && entry.tags.map((t) => t.$jazz.id)).toEqual([kept.$jazz.id]);
    });
    const [gone, now] = await Promise.all([Tag.load(lost, { resolve: { entries: true } }), Tag.load(kept.$jazz.id, { resolve: { entries: true } })]);
    expect(gone.$isLoaded && [gone.deleted, gone.entries.length]).toEqual([true, 0]);
    expect(now.$isLoaded && now.entries.map((e) => e.$jazz.id)).toEqual([note.$jazz.id]);
  });
});

describe("the tag picker from the keyboard", () => {
  const enter = (target: Element) => fireEvent.keyDown(target, { key: "Enter", code: "Enter" });
  const input = () => screen.getByPlaceholderText("Search or create tags...");

  it("Enter with no match creates the tag once, however often it is pressed while it is made", async () => {
    const onSelect = renderPicker();
    await openPicker();
    search("errands");
    await screen.findByRole("button", { name: 'Create tag "errands"' });
    enter(input());
    enter(input());
    await waitFor(() => expect(onSelect).toHaveBeenCalledTimes(1));
    expect(await tagNames()).toEqual(["errands"]);
    await waitFor(() => expect((input() as HTMLInputElement).value).toBe(""));
  });

  it("Enter on the create button itself creates the tag once", async () => {
    const onSelect = renderPicker();
    await openPicker();
    search("focus time");
    const button = await screen.findByRole("button", { name: 'Create tag "focus time"' });
    button.focus();
    enter(button);
    await waitFor(() => expect(onSelect).toHaveBeenCalledTimes(1));
    expect(await tagNames()).toEqual(["focus time"]);
  });

  it.each([
    ["a blank text", "   "],
    ["no text", ""],
  ])("Enter with %s creates nothing", async (_what, text) => {
    const onSelect = renderPicker();
    await openPicker();
    search(text);
    await screen.findByRole("button", { name: "Write to create tag" });
    enter(input());
    await act(async () => {});
    expect(onSelect).not.toHaveBeenCalled();
    expect(await tagNames()).toEqual([]);
  });

  it("Enter with a match picks the highlighted tag and creates nothing", async () => {
    const tagId = ws.actions.createNewTag({ name: "errands" });
    const onSelect = renderPicker([tagId]);
    await openPicker();
    search("err");
    await screen.findByRole("option");
    enter(input());
    expect(onSelect).toHaveBeenCalledWith(tagId);
    expect(await tagNames()).toEqual(["errands"]);
  });
});

describe("the tag dialog", () => {
  it("counts only live tagged notes, newest first; without one the section is absent", async () => {
    const tagId = ws.actions.createNewTag({ name: "read" });
    const notes = ["First", "Gone", "Last"].map((title) => ws.actions.newNote({ text: `<h1>${title}</h1>` }));
    for (const note of notes) await ws.actions.addTagToEntry({ tagId, entryId: note.$jazz.id });
    await ws.actions.deleteNote({ noteId: notes[1]!.$jazz.id });
    renderInWorkspace(ws, <TagDetailsDialog />, `?tagId=${tagId}`);
    expect(await screen.findByText("Related Notes (2)")).toBeTruthy();
    await waitFor(() => expect(screen.getAllByRole("link").map((card) => card.querySelector("span")?.textContent)).toEqual(["Last", "First"]));
    for (const note of [notes[0]!, notes[2]!]) await ws.actions.removeTagFromEntry({ tagId, entryId: note.$jazz.id });
    await waitFor(() => expect(screen.queryByText(/Related Notes/)).toBeNull());
    expect(screen.getByText("Danger zone")).toBeTruthy();
  });

  it("a note that does not list the tag, left so by an unlink that met half a link, leaves the tag's notes", async () => {
    const tagId = ws.actions.createNewTag({ name: "half" });
    const [kept, stray] = ["Kept", "Stray"].map((title) => ws.actions.newNote({ text: `<h1>${title}</h1>` }));
    await ws.actions.addTagToEntry({ tagId, entryId: kept!.$jazz.id });
    const tag = await Tag.load(tagId, { resolve: { entries: true } });
    if (!tag.$isLoaded) throw new Error("no tag");
    tag.entries.$jazz.push(stray!);
    renderInWorkspace(ws, <TagDetailsDialog />, `?tagId=${tagId}`);
    await waitFor(() => expect(tag.entries.map((e) => e.$jazz.id)).toEqual([kept!.$jazz.id]));
    expect(await screen.findByText("Related Notes (1)")).toBeTruthy();
  });

  it("deleting the tag takes it off every note and out of the picker, and closes the dialog", async () => {
    const tagId = ws.actions.createNewTag({ name: "old" });
    const note = ws.actions.newNote({ text: "<h1>Tagged</h1>" });
    await ws.actions.addTagToEntry({ tagId, entryId: note.$jazz.id });
    const { router } = renderInWorkspace(
      ws,
      <>
        <TagDetailsDialog />
        <TagSelector onSelect={() => {}} selectedTags={[]}>
          <button type="button">pick</button>
        </TagSelector>
      </>,
      `?tagId=${tagId}&questId=q`,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Delete tag" }));
    const confirm = await screen.findByRole("alertdialog");
    expect(confirm.textContent).toContain("This will permanently delete the tag old");
    await act(async () => fireEvent.click(within(confirm).getByRole("button", { name: "Continue" })));
    await waitFor(() => expect(router.state.location.search).toEqual({ questId: "q" }));
    expect(await tagNames()).toEqual([]);
    const entry = await note.$jazz.ensureLoaded({ resolve: { tags: true } });
    expect(entry.tags.length).toBe(0);
    fireEvent.click(screen.getByRole("button", { name: "pick" }));
    expect(await screen.findByRole("button", { name: "Write to create tag" })).toBeTruthy();
  });
});
