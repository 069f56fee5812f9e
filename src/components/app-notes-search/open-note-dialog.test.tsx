import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { newWorkspaceFixture, renderInWorkspace, type TestWorkspace } from "@/testing/workspace";
import { queryClient } from "@/trpc";
import * as fuzzy from "./fuzzy-index";
import { OpenNoteDialog } from "./open-note-dialog";

let ws: TestWorkspace;

beforeEach(async () => {
  ws = await newWorkspaceFixture();
});

afterEach(() => {
  cleanup();
  queryClient.clear();
  vi.restoreAllMocks();
});

const options = () => screen.queryAllByRole("option").map((o) => o.textContent);

describe("quick open", () => {
  it("a second opening within 10 s reuses the index and still finds a note made and one renamed in between", async () => {
    const Real = fuzzy.NoteIndex;
    const built = vi.spyOn(fuzzy, "NoteIndex").mockImplementation(function (...args: ConstructorParameters<typeof Real>) {
      return new Real(...args);
    } as never);
    const renamed = ws.actions.newNote({ text: "<h1>Harbour plan</h1><p>moorings</p>" });
    ws.actions.newNote({ text: "<h1>Lighthouse memo</h1>" });
    const { router } = renderInWorkspace(ws, <OpenNoteDialog />, "?searchModal=open");
    await waitFor(() => expect(options()).toEqual(["Lighthouse memo", "Harbour plan"]));
    fireEvent.keyDown(screen.getByPlaceholderText("Select note"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByPlaceholderText("Select note")).toBeNull());

    const made = ws.actions.newNote({ text: "<h1>Keeper rota</h1>" });
    renamed.text.$jazz.applyDiff("<h1>Winter moorings</h1><p>moorings</p>");
    await router.navigate({ to: ".", search: { searchModal: "open" } as never });
    await waitFor(() => expect(options()).toEqual(["Keeper rota", "Lighthouse memo", "Winter moorings"]));
    expect(built).toHaveBeenCalledTimes(1);
    fireEvent.change(screen.getByPlaceholderText("Select note"), { target: { value: "keeper" } });
    await waitFor(() => expect(options()).toEqual(["Keeper rota"]));
    // the preview shows the highlighted note's text
    await waitFor(() => expect(screen.getByTestId("note-preview").textContent).toContain("Keeper rota"));
    fireEvent.click(screen.getByRole("option", { name: "Keeper rota" }));
    await waitFor(() => expect(router.state.location.pathname.replace(/\/$/, "")).toBe(`/app/${ws.workspaceId}/${made.$jazz.id}`));
    expect(router.state.location.search).toEqual({});
  });

  it("a rebuild brings the cached index up to date; one after the cache dropped it reuses the notes' markdown", async () => {
    const Real = fuzzy.NoteIndex;
    const built = vi.spyOn(fuzzy, "NoteIndex").mockImplementation(function (...args: ConstructorParameters<typeof Real>) {
      return new Real(...args);
    } as never);
    const refreshed = vi.spyOn(Real.prototype, "refresh");
    ws.actions.newNote({ text: "<h1>Notebook inventory</h1>" });
    renderInWorkspace(ws, <OpenNoteDialog />, "?searchModal=open");
    await waitFor(() => expect(options()).toEqual(["Notebook inventory"]));
    fireEvent.change(screen.getByPlaceholderText("Select note"), { target: { value: "book" } });
    await waitFor(() => expect(options()).toEqual(["Notebook inventory"]));

    ws.actions.newNote({ text: "<h1>Bookings</h1>" });
    const refreshes = refreshed.mock.calls.length;
    await queryClient.invalidateQueries({ queryKey: ["workspace-fuzzy-index", ws.workspaceId] });
    // a beginning ranks above a part of a word
    await waitFor(() => expect(options()).toEqual(["Bookings", "Notebook inventory"]));
    expect(refreshed.mock.calls.length).toBeGreaterThan(refreshes);
    expect(built).toHaveBeenCalledTimes(1);

    cleanup();
    queryClient.clear();
    renderInWorkspace(ws, <OpenNoteDialog />, "?searchModal=open");
    await waitFor(() => expect(options()).toEqual(["Bookings", "Notebook inventory"]));
    expect(built).toHaveBeenCalledTimes(2);
    expect(built.mock.calls[1]![2]).toBe(built.mock.calls[0]![2]);
  });

  it("says when nothing matches, and when the index cannot be built", async () => {
    ws.actions.newNote({ text: "<h1>Harbour plan</h1>" });
    renderInWorkspace(ws, <OpenNoteDialog />, "?searchModal=open");
    await waitFor(() => expect(options()).toEqual(["Harbour plan"]));
    fireEvent.change(screen.getByPlaceholderText("Select note"), { target: { value: "zzqx" } });
    expect(await screen.findByText('No results found for "zzqx".')).toBeTruthy();
    cleanup();
    queryClient.clear();
    vi.spyOn(fuzzy, "NoteIndex").mockImplementation(() => {
      throw new Error("index broke");
    });
    renderInWorkspace(ws, <OpenNoteDialog />, "?searchModal=open&questId=q");
    expect(await screen.findByText("Failed to build search index", {}, { timeout: 15_000 })).toBeTruthy();
  });

  it("searchModal=search opens nothing", async () => {
    renderInWorkspace(
      ws,
      <>
        <OpenNoteDialog />
        <p>route shown</p>
      </>,
      "?searchModal=search",
    );
    // the dialog renders with the route, in the same commit as this mark
    expect(await screen.findByText("route shown")).toBeTruthy();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
