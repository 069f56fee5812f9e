import { type Clerk, ClerkProvider } from "@quendelworth/auth-client";
import { Entry, QuendelAccount } from "@quendelworth/jazz-schema";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";
import { QueryClientProvider } from "@tanstack/react-query";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from "@tanstack/react-router";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { type Account, Group } from "jazz-tools";
import { JazzTestProvider } from "jazz-tools/react/testing";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { queryClient } from "@/trpc";
import { NotePane } from "./note-pane";

let alice: Account;
let bob: Account;

beforeEach(async () => {
  await setupJazzTestSync();
  alice = (await createJazzTestAccount({ AccountSchema: QuendelAccount, isCurrentActiveAccount: true })) as unknown as Account;
  bob = (await createJazzTestAccount({ AccountSchema: QuendelAccount })) as unknown as Account;
});

afterEach(() => {
  cleanup();
  queryClient.clear();
});

const fakeClerk = {
  publishableKey: "pk_test_unit",
  loaded: true,
  user: { id: "user_alice", publicMetadata: {} },
  session: { id: "sess" },
  addListener: (cb: (s: unknown) => void) => {
    cb({});
    return () => {};
  },
} as unknown as Clerk;

const note = (owner: Group, text: string) =>
  Entry.create(
    { version: 5, deleted: false, text, tags: [], collections: [], quests: [], attachments: [], creatorClerkUserId: "" },
    owner,
  );

/** Alice's workspace holding notes with these texts; the notes are in her workspace's group. */
const aliceWorkspace = (...texts: string[]) => {
  const group = Group.create({ owner: alice });
  const workspace = newTestWorkspace(group);
  const notes = texts.map((text) => note(group, text));
  for (const entry of notes) workspace.notes.$jazz.push(entry);
  return { workspace, notes };
};

function renderPane(workspaceId: string, entryId: string) {
  const root = createRootRoute({ component: Outlet });
  const frame = createRoute({ getParentRoute: () => root, path: "app/$workspaceId" });
  const entry = createRoute({
    getParentRoute: () => frame,
    path: "$entryId/",
    component: () => <NotePane entryId={entry.useParams().entryId} />,
  });
  const router = createRouter({
    routeTree: root.addChildren([frame.addChildren([entry])]),
    history: createMemoryHistory({ initialEntries: [`/app/${workspaceId}/${entryId}/`] }),
  });
  render(
    <ClerkProvider clerk={fakeClerk}>
      <JazzTestProvider account={alice as never}>
        <QueryClientProvider client={queryClient}>
          <RouterProvider router={router} />
        </QueryClientProvider>
      </JazzTestProvider>
    </ClerkProvider>,
  );
  return router;
}

describe("NotePane", () => {
  it("shows the note's text in a pane that scrolls", async () => {
    const { workspace, notes } = aliceWorkspace("<h1>Plan</h1><p>first step</p>");
    renderPane(workspace.$jazz.id, notes[0]!.$jazz.id);
    const text = await screen.findByText("first step", {}, { timeout: 10_000 });
    expect(text.closest("[data-testid='note-scroll']")?.className).toContain("overflow-y-auto");
  });

  it("says a note that cannot be read could not be loaded and offers the workspace's other notes", async () => {
    const { workspace } = aliceWorkspace("<h1>Weekly plan</h1><p>x</p>", "<h1>Reading list</h1>");
    const hidden = note(Group.create({ owner: bob }), "<h1>Bob's secret</h1>");
    workspace.notes.$jazz.push(hidden);
    await bob.$jazz.waitForAllCoValuesSync();
    const router = renderPane(workspace.$jazz.id, hidden.$jazz.id);
    expect(await screen.findByText("This note could not be loaded", {}, { timeout: 10_000 })).toBeTruthy();
    expect(screen.queryByText("Loading note...")).toBeNull();
    await waitFor(() => expect(screen.getByText("Reading list")).toBeTruthy());
    const offered = screen.getAllByRole("link").map((link) => link.textContent);
    expect(offered.sort()).toEqual(["Reading list", "Weekly plan"]);
    screen.getByText("Weekly plan").click();
    await waitFor(() => expect(router.state.location.pathname).toMatch(/^\/app\/co_[^/]+\/co_[^/]+\/?$/));
    expect(router.state.location.pathname).not.toContain(hidden.$jazz.id);
  });
});
