// A member files records in the workspace's lists under a group of their own, which every member
// writes: beside the workspace's own records of the same kind they are not shown and not opened.
import { AttachmentList, CollectionList, Entry, QuendelWorkspace, QuestList, TagList } from "@quendelworth/jazz-schema";
import { screen, waitFor } from "@testing-library/react";
import { co, Group } from "jazz-tools";
import { describe, expect, it } from "vitest";
import { NotesFilterView } from "@/components/app-ws-notes-list/notes-filter-view";
import { renderInWorkspace, TEST_USER_ID, workspaceForEachTest } from "@/testing/workspace";
import { NotePane } from "./note-pane";

const ws = workspaceForEachTest();

/** A note filed first in the workspace's notes, under the workspace's group or a new one its members write. */
async function fileNote(title: string, foreign: boolean) {
  if (!foreign) return ws.actions.newNote({ text: `<h1>${title}</h1><p>body</p>` });
  const group = Group.create({ owner: ws.account });
  group.addMember(ws.owner, "writer");
  const note = Entry.create(
    {
      version: 5,
      deleted: false,
      text: co.richText().create(`<h1>${title}</h1><p>body</p>`, group),
      tags: TagList.create([], group),
      collections: CollectionList.create([], group),
      quests: QuestList.create([], group),
      attachments: AttachmentList.create([], group),
      creatorClerkUserId: TEST_USER_ID,
    },
    group,
  );
  const workspace = await QuendelWorkspace.load(ws.workspaceId, { resolve: { notes: true } });
  if (!workspace.$isLoaded) throw new Error("workspace does not load");
  workspace.notes.$jazz.unshift(note);
  return note;
}

const rowTitles = () => screen.queryAllByRole("link").map((link) => link.querySelector("span span")?.textContent);

describe("a note filed under a group that is not the workspace's", () => {
  it("is left out of the notes list", async () => {
    await fileNote("Honest", false);
    await fileNote("Planted", true);
    await fileNote("Newest", false);
    renderInWorkspace(ws, <NotesFilterView />);
    await waitFor(() => expect(rowTitles()).toEqual(["Newest", "Honest"]));
  });

  it.each([
    ["the workspace's group", false, "Honest plan"],
    ["another group", true, "This note could not be loaded"],
  ])("opened from its address under %s", async (_name, foreign, shown) => {
    const note = await fileNote("Honest plan", foreign);
    renderInWorkspace(ws, <NotePane entryId={note.$jazz.id} />);
    expect(await screen.findByText(shown)).toBeTruthy();
  });
});
