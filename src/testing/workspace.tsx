// Test fixture: a workspace route around the component under test, with a signed-in user,
// a sync account on the in-process test server and the query cache.
import { type Clerk, ClerkProvider } from "@quendelworth/auth-client";
import { QuendelAccount } from "@quendelworth/jazz-schema";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";
import { actionsWorkspaceResolve, workspaceActions, type ActionsWorkspace, type WorkspaceActions } from "@quendelworth/shared-model";
import { QueryClientProvider } from "@tanstack/react-query";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider, useParams } from "@tanstack/react-router";
import { cleanup, render } from "@testing-library/react";
import { type Account, Group } from "jazz-tools";
import { JazzTestProvider } from "jazz-tools/react/testing";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import type { ReactNode } from "react";
import { afterEach, beforeEach } from "vitest";
import { Toaster } from "@/components/ui/toaster";
import { WorkspaceSearchParamsSchema } from "@/lib/workspace/search-params";
import { type LoadedUserRoot, workspaceActionsKey } from "@/state";
import { queryClient } from "@/trpc";

export const TEST_USER_ID = "user_alice";

/** The signed-in test user as the auth client sees it. */
export const fakeClerk = {
  publishableKey: "pk_test_unit",
  loaded: true,
  user: { id: TEST_USER_ID, publicMetadata: {} },
  session: { id: "sess" },
  addListener: (cb: (s: unknown) => void) => {
    cb({});
    return () => {};
  },
} as unknown as Clerk;

export type TestWorkspace = { account: Account; workspaceId: string; actions: WorkspaceActions; owner: Group };

/** A fresh test sync server and an active account on it. */
export async function newActiveAccount(): Promise<Account> {
  await setupJazzTestSync();
  return (await createJazzTestAccount({ AccountSchema: QuendelAccount, isCurrentActiveAccount: true })) as unknown as Account;
}

/** A fresh active account with its root and workspace list loaded. */
export async function newActiveUser(): Promise<Account & { root: LoadedUserRoot }> {
  const account = await newActiveAccount();
  await (account as unknown as { $jazz: { ensureLoaded(o: unknown): Promise<unknown> } }).$jazz.ensureLoaded({ resolve: { root: { workspaces: true } } });
  return account as never;
}

/** A fresh test sync server, an active account and an empty workspace it owns, with its action layer. */
export async function newWorkspaceFixture(): Promise<TestWorkspace> {
  const account = await newActiveAccount();
  const owner = Group.create({ owner: account });
  const created = newTestWorkspace(owner, { name: "W", clerkId: TEST_USER_ID });
  const workspace = await created.$jazz.ensureLoaded({
    resolve: actionsWorkspaceResolve,
  });
  const actions = workspaceActions({ clerkUserId: TEST_USER_ID, workspace: workspace as unknown as ActionsWorkspace, loadAs: account });
  return { account, workspaceId: created.$jazz.id, actions, owner };
}

/** A new workspace fixture for each test of the file, in the object returned; the views and the query cache are cleared after each. */
export function workspaceForEachTest(): TestWorkspace {
  const ws = {} as TestWorkspace;
  beforeEach(async () => {
    Object.assign(ws, await newWorkspaceFixture());
  });
  afterEach(() => {
    cleanup();
    queryClient.clear();
  });
  return ws;
}

function OpenNote() {
  const { entryId } = useParams({ strict: false }) as { entryId?: string };
  return <p>note {entryId}</p>;
}

/** Renders `ui` inside the workspace route at `search` ("?questId=..."); a note route stands beside it. */
export function renderInWorkspace(fixture: TestWorkspace, ui: ReactNode, search = "") {
  // the views use the fixture's action layer, so a test can watch or fail its calls
  queryClient.setQueryData(workspaceActionsKey(fixture.workspaceId, TEST_USER_ID, fixture.account.$jazz.id), fixture.actions);
  const root = createRootRoute({ component: Outlet });
  const workspace = createRoute({
    getParentRoute: () => root,
    path: "app/$workspaceId",
    validateSearch: (s) => WorkspaceSearchParamsSchema.parse(s),
    component: () => (
      <>
        <Outlet />
        {ui}
      </>
    ),
  });
  const index = createRoute({ getParentRoute: () => workspace, path: "/", component: () => null });
  const entry = createRoute({ getParentRoute: () => workspace, path: "$entryId/", component: OpenNote });
  const router = createRouter({
    routeTree: root.addChildren([workspace.addChildren([index, entry])]),
    history: createMemoryHistory({ initialEntries: [`/app/${fixture.workspaceId}/${search}`] }),
  });
  const view = render(
    <TestProviders account={fixture.account}>
      <RouterProvider router={router} />
      <Toaster />
    </TestProviders>,
  );
  return { router, view };
}

/** The signed-in test user (or `clerk`), `account` as the sync account and the app's query cache around `children`. */
export function TestProviders({ account, clerk = fakeClerk, children }: { account: Account; clerk?: Clerk; children: ReactNode }) {
  return (
    <ClerkProvider clerk={clerk}>
      <JazzTestProvider account={account as never}>
        <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>
      </JazzTestProvider>
    </ClerkProvider>
  );
}
