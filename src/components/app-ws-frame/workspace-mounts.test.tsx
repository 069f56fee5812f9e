import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from "@tanstack/react-router";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { workspaceForEachTest, TestProviders } from "@/testing/workspace";
import { WorkspaceSearchParamsSchema } from "@/lib/workspace/search-params";
import { WorkspaceMounts } from "./workspace-mounts";

// the dialogs and the shortcut manager read the signed-in user and the sync account
const ws = workspaceForEachTest();

function renderMounts(url: string) {
  const root = createRootRoute({ component: Outlet });
  const workspace = createRoute({
    getParentRoute: () => root,
    path: "app/$workspaceId",
    validateSearch: (search) => WorkspaceSearchParamsSchema.parse(search),
    component: () => (
      <>
        <Outlet />
        <WorkspaceMounts />
      </>
    ),
  });
  const entry = createRoute({ getParentRoute: () => workspace, path: "$entryId/", component: () => <p>note</p> });
  const router = createRouter({
    routeTree: root.addChildren([workspace.addChildren([entry])]),
    history: createMemoryHistory({ initialEntries: [url] }),
  });
  render(
    <TestProviders account={ws.account}>
      <RouterProvider router={router} />
    </TestProviders>,
  );
  return router;
}

// Each dialog's parameter, the value that opens it, and its description.
const dialogs = [
  ["memberId", "user_bob", "Member details"],
  ["questId", "co_quest", "Todo Item details"],
  ["collectionId", "co_collection", "Collection details"],
  ["tagId", "co_tag", "Tag details"],
  ["searchModal", "open", "Use fuzzy search to find notes"],
] as const;

const openDialogs = () => screen.queryAllByRole("dialog", { hidden: true });

describe("the workspace's dialogs", () => {
  it('are all closed with no dialog parameter, and with searchModal "search"', async () => {
    renderMounts("/app/ws1/e1?mode=focus&searchModal=search");
    expect(await screen.findByText("note")).toBeTruthy();
    expect(openDialogs()).toHaveLength(0);
  });

  it.each(dialogs)("%s opens only its dialog, and closing it clears only that parameter", async (key, value, description) => {
    const router = renderMounts(`/app/ws1/e1?mode=focus&focus=chat&chatId=ch1&${key}=${value}`);
    expect(await screen.findByText("note")).toBeTruthy();
    const dialog = await screen.findByRole("dialog", { description });
    expect(openDialogs()).toEqual([dialog]);

    await act(async () => {
      fireEvent.keyDown(dialog, { key: "Escape" });
    });
    await waitFor(() => expect(router.state.location.search).toEqual({ mode: "focus", focus: "chat", chatId: "ch1" }));
    expect(router.state.location.pathname).toBe("/app/ws1/e1");
    await waitFor(() => expect(openDialogs()).toHaveLength(0));
  });

  it("closing one dialog keeps the other dialogs' parameters", async () => {
    const router = renderMounts("/app/ws1/e1?mode=focus&tagId=t1&collectionId=c1");
    const collection = await screen.findByRole("dialog", { hidden: true, description: "Collection details" });
    expect(openDialogs()).toHaveLength(2);
    await act(async () => {
      fireEvent.click(within(collection).getByRole("button", { hidden: true, name: "Close" }));
    });
    await waitFor(() => expect(router.state.location.search).toEqual({ mode: "focus", tagId: "t1" }));
    expect(openDialogs()).toHaveLength(1);
    expect(screen.getByRole("dialog", { hidden: true, description: "Tag details" })).toBeTruthy();
  });
});
