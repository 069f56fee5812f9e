import { Entry, QuendelAccount, QuendelWorkspace } from "@quendelworth/jazz-schema";
import { screen, waitFor } from "@testing-library/react";
import { type Account, Group } from "jazz-tools";
import { createJazzTestAccount } from "jazz-tools/testing";
import { describe, expect, it } from "vitest";
import { workspaceForEachTest, renderInWorkspace } from "@/testing/workspace";
import { NotePane } from "./note-pane";

const fixture = workspaceForEachTest();

const note = (owner: Group, text: string) =>
  Entry.create(
    { version: 5, deleted: false, text, tags: [], collections: [], quests: [], attachments: [], creatorClerkUserId: "" },
    owner,
  );

/** Adds notes to the fixture's workspace: new ones with these texts in its group, or given ones. */
const addNotes = async (...notes: (string | ReturnType<typeof note>)[]) => {
  const workspace = await QuendelWorkspace.load(fixture.workspaceId, { resolve: { notes: true } });
  if (!workspace.$isLoaded) throw new Error("the fixture's workspace does not load");
  return notes.map((given) => {
    const entry = typeof given === "string" ? note(fixture.owner, given) : given;
    workspace.notes.$jazz.push(entry);
    return entry;
  });
};

describe("NotePane", () => {
  it("shows the note's text in a pane that scrolls", async () => {
    const [entry] = await addNotes("<h1>Plan</h1><p>first step</p>");
    renderInWorkspace(fixture, <NotePane entryId={entry!.$jazz.id} />);
    const text = await screen.findByText("first step", {}, { timeout: 10_000 });
    expect(text.closest("[data-testid='note-scroll']")?.className).toContain("overflow-y-auto");
  });

  it("says a note that cannot be read could not be loaded and offers the workspace's other notes", async () => {
    const bob = (await createJazzTestAccount({ AccountSchema: QuendelAccount })) as unknown as Account;
    const hidden = note(Group.create({ owner: bob }), "<h1>Bob's secret</h1>");
    await addNotes("<h1>Weekly plan</h1><p>x</p>", "<h1>Reading list</h1>", hidden);
    await bob.$jazz.waitForAllCoValuesSync();
    const { router } = renderInWorkspace(fixture, <NotePane entryId={hidden.$jazz.id} />);
    expect(await screen.findByText("This note could not be loaded", {}, { timeout: 10_000 })).toBeTruthy();
    expect(screen.queryByText("Loading note...")).toBeNull();
    await waitFor(() => expect(screen.getByText("Reading list")).toBeTruthy());
    const offered = screen.getAllByRole("link").map((link) => link.textContent);
    expect(offered.sort()).toEqual(["Reading list", "Weekly plan"]);
    screen.getByText("Weekly plan").click();
    await waitFor(() => expect(router.state.location.pathname).toMatch(/^\/app\/co_[^/]+\/co_[^/]+\/?$/));
    expect(router.state.location.pathname).not.toContain(hidden.$jazz.id);
  });

  it("never opens a deleted note for editing, also when it is deleted while open", async () => {
    const [, gone] = await addNotes("<h1>Weekly plan</h1>", "<h1>Old draft</h1><p>to go</p>");
    const deleted = note(fixture.owner, "<p></p>");
    deleted.$jazz.set("deleted", true);
    for (const entryId of [deleted.$jazz.id, gone!.$jazz.id]) {
      const view = renderInWorkspace(fixture, <NotePane entryId={entryId} />);
      if (entryId === gone!.$jazz.id) {
        await screen.findByText("to go", {}, { timeout: 10_000 });
        gone!.$jazz.set("deleted", true);
      }
      expect(await screen.findByText("This note was deleted", {}, { timeout: 10_000 })).toBeTruthy();
      expect(document.querySelector("[contenteditable=true]")).toBeNull();
      await waitFor(() => expect(screen.getByRole("link", { name: "Weekly plan" })).toBeTruthy());
      view.view.unmount();
    }
  });
});
