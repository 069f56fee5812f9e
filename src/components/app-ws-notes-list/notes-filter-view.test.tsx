import { ChatList, QuendelWorkspace, QuendelWorkspaceMember } from "@quendelworth/jazz-schema";
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { co } from "jazz-tools";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { newWorkspaceFixture, renderInWorkspace, TEST_USER_ID, type TestWorkspace } from "@/testing/workspace";
import { queryClient } from "@/trpc";
import { useNoteFilter } from "./filter-store";
import { NotesFilterView, UnreadNoteRow } from "./notes-filter-view";

let ws: TestWorkspace;

beforeEach(async () => {
  ws = await newWorkspaceFixture();
});

afterEach(() => {
  cleanup();
  queryClient.clear();
  useNoteFilter.getState().reset();
});

async function addMembers(...people: [clerkId: string, name: string][]) {
  const workspace = await QuendelWorkspace.load(ws.workspaceId, { resolve: { members: true } });
  if (!workspace.$isLoaded) throw new Error("workspace does not load");
  for (const [clerkId, name] of people) {
    const member = QuendelWorkspaceMember.create(
      { version: 3, deleted: false, name, clerkId, jazzAccountId: "", profile: co.richText().create("", ws.owner), chats: ChatList.create([], ws.owner) },
      ws.owner,
    );
    workspace.members.$jazz.set(clerkId, member);
  }
}

const note = (html: string, creator = TEST_USER_ID) => {
  const entry = ws.actions.newNote({ text: html });
  entry.$jazz.set("creatorClerkUserId", creator);
  return entry;
};
const rowTitles = () => screen.queryAllByRole("link").map((link) => link.querySelector("span span")?.textContent);

describe("notes list", () => {
  it("shows one's own notes newest first under My notes; selecting every member one by one reads All notes and lists everyone's", async () => {
    await addMembers([TEST_USER_ID, "Alice"], ["user_bob", "Bob"]);
    note("<h1>Alice old</h1>");
    note("<h1>Bob plan</h1>", "user_bob");
    note("<h1>Alice new</h1>");
    renderInWorkspace(ws, <NotesFilterView />);
    await waitFor(() => expect(rowTitles()).toEqual(["Alice new", "Alice old"]));
    const members = screen.getByRole("button", { name: "My notes" });
    fireEvent.click(members);
    fireEvent.click(await screen.findByRole("option", { name: "Alice (me)" }));
    expect(await screen.findByRole("button", { name: "User filter (1)" })).toBeTruthy();
    fireEvent.click(screen.getByRole("option", { name: /^Bob/ }));
    expect(await screen.findByRole("button", { name: "All notes" })).toBeTruthy();
    await waitFor(() => expect(rowTitles()).toEqual(["Alice new", "Bob plan", "Alice old"]));
    // Select All with everyone selected drops them all out: nothing matches, Clear brings back one's own
    fireEvent.click(screen.getByRole("option", { name: "Select All" }));
    expect(await screen.findByRole("button", { name: "User filter (0)" })).toBeTruthy();
    expect(await screen.findByText("No notes found.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    await waitFor(() => expect(rowTitles()).toEqual(["Alice new", "Alice old"]));
    expect(screen.queryByRole("button", { name: "Clear" })).toBeNull();
  });

  it("a tag filter of two tags lists notes that carry either, and counts them on its button", async () => {
    const red = note("<h1>Red</h1>");
    const blue = note("<h1>Blue</h1>");
    note("<h1>Plain</h1>");
    const redTag = ws.actions.createNewTag({ name: "red" });
    const blueTag = ws.actions.createNewTag({ name: "blue" });
    await ws.actions.addTagToEntry({ tagId: redTag, entryId: red.$jazz.id });
    await ws.actions.addTagToEntry({ tagId: blueTag, entryId: blue.$jazz.id });
    useNoteFilter.setState({ tagIds: [redTag, blueTag] });
    renderInWorkspace(ws, <NotesFilterView />);
    await waitFor(() => expect(rowTitles()).toEqual(["Blue", "Red"]));
    expect(screen.getByRole("button", { name: "Tag filter (2)" })).toBeTruthy();
  });

  it("a row drawn before the list has read down to it draws its note only if the note passes the filter", async () => {
    await addMembers([TEST_USER_ID, "Alice"], ["user_bob", "Bob"]);
    const mine = note("<h1>Mine</h1>");
    const bobs = note("<h1>Bob's</h1>", "user_bob");
    renderInWorkspace(
      ws,
      <>
        <UnreadNoteRow entryId={bobs.$jazz.id} />
        <UnreadNoteRow entryId={mine.$jazz.id} />
      </>,
    );
    await waitFor(() => expect(rowTitles()).toEqual(["Mine"]));
    useNoteFilter.setState({ clerkUserIds: ["user_bob"] });
    await waitFor(() => expect(rowTitles()).toEqual(["Bob's"]));
  });

  it("notes without a title draw no row, and no 'No notes found.' either; a click on a row opens the note in front", async () => {
    note("<p></p>");
    note("<p> </p>");
    const { router } = renderInWorkspace(ws, <NotesFilterView />, "?mode=focus");
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(rowTitles()).toEqual([]);
    expect(screen.queryByText("No notes found.")).toBeNull();
    const open = note("<h1>Open me</h1>");
    fireEvent.click(await screen.findByRole("link", { name: /Open me/ }));
    await waitFor(() => expect(router.state.location.pathname.replace(/\/$/, "")).toBe(`/app/${ws.workspaceId}/${open.$jazz.id}`));
    expect(router.state.location.search).toEqual({ mode: "focus", focus: "note" });
  });
});

describe("a long notes list", () => {
  // happy-dom lays nothing out: the list's box gets a height and each drawn row one too
  const LIST_HEIGHT = 400;
  const ROW = 80;
  let restore: () => void;
  beforeEach(() => {
    const proto = HTMLElement.prototype;
    const client = Object.getOwnPropertyDescriptor(proto, "clientHeight");
    const offset = Object.getOwnPropertyDescriptor(proto, "offsetHeight");
    Object.defineProperty(proto, "clientHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.dataset.testid === "notes-list" ? LIST_HEIGHT : 0;
      },
    });
    Object.defineProperty(proto, "offsetHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.dataset.index !== undefined ? ROW : 0;
      },
    });
    restore = () => {
      if (client) Object.defineProperty(proto, "clientHeight", client);
      if (offset) Object.defineProperty(proto, "offsetHeight", offset);
    };
  });
  afterEach(() => restore());

  /** How many of the notes something in the page listens to (the list reads a note by listening). */
  const listenedTo = (notes: { $jazz: { raw: { core: { listeners: Set<unknown> } } } }[]) =>
    notes.filter((entry) => entry.$jazz.raw.core.listeners.size > 0).length;

  it("draws only the rows on screen, newest first, and the oldest once scrolled to the end", async () => {
    const COUNT = 150;
    const notes = Array.from({ length: COUNT }, (_, i) => note(`<h1>Note ${i}</h1><p>body ${i}</p>`));
    renderInWorkspace(ws, <NotesFilterView />);
    await waitFor(() => expect(rowTitles().slice(0, 2)).toEqual([`Note ${COUNT - 1}`, `Note ${COUNT - 2}`]));
    const onScreen = Math.ceil(LIST_HEIGHT / ROW);
    expect(rowTitles().length).toBeGreaterThanOrEqual(onScreen);
    expect(rowTitles().length).toBeLessThan(onScreen * 4);
    // the filter has read the notes near the screen, not the whole journal
    expect(listenedTo(notes)).toBeLessThan(COUNT / 2);
    const list = screen.getByTestId("notes-list");
    // the content is as tall as every row, drawn or not (undrawn ones at their estimate)
    expect(parseInt((list.firstElementChild as HTMLElement).style.height)).toBeGreaterThanOrEqual(COUNT * ROW);
    // to the end, as a person would: the content shrinks as rows drawn on the way are measured
    const toEnd = () => {
      list.scrollTop = parseInt((list.firstElementChild as HTMLElement).style.height) - LIST_HEIGHT;
      fireEvent.scroll(list);
    };
    await waitFor(() => {
      toEnd();
      expect(rowTitles().at(-1)).toBe("Note 0");
    });
    expect(rowTitles()).not.toContain(`Note ${COUNT - 1}`);
    expect(rowTitles().length).toBeLessThan(onScreen * 4);
  });

  it("reads on past a long run of other people's notes to fill the screen with one's own, and ends where they end", async () => {
    await addMembers([TEST_USER_ID, "Alice"], ["user_bob", "Bob"]);
    for (let i = 0; i < 3; i++) note(`<h1>Mine ${i}</h1>`);
    for (let i = 0; i < 120; i++) note(`<h1>Bob ${i}</h1>`, "user_bob");
    renderInWorkspace(ws, <NotesFilterView />);
    await waitFor(() => expect(rowTitles()).toEqual(["Mine 2", "Mine 1", "Mine 0"]));
    // every note is read: no empty rows stand for unread ones below the last
    const list = screen.getByTestId("notes-list");
    await waitFor(() => expect(list.querySelectorAll("[data-index]").length).toBe(3));
    expect(screen.queryByText("No notes found.")).toBeNull();
  });
});
