import { QuendelAccount } from "@quendelworth/jazz-schema";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from "@tanstack/react-router";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { type Account, Group } from "jazz-tools";
import { createJazzTestAccount } from "jazz-tools/testing";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AnalyticsProvider } from "@/lib/analytics";
import { newActiveAccount, TestProviders } from "@/testing/workspace";
import { queryClient } from "@/trpc";
import { WorkspaceFrame } from "./workspace-frame";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";

let alice: Account;
let bob: Account;

beforeEach(async () => {
  alice = await newActiveAccount();
  bob = (await createJazzTestAccount({ AccountSchema: QuendelAccount })) as unknown as Account;
  localStorage.clear();
});

afterEach(() => {
  cleanup();
  queryClient.clear();
});

const workspaceOf = (owner: Account, name: string) =>
  newTestWorkspace(Group.create({ owner }), { name, clerkId: "user_x" });

function Boom(): never {
  throw new Error("the view broke");
}

function renderFrame(workspaceId: string, child: () => React.ReactNode) {
  const group = vi.fn();
  const root = createRootRoute({ component: Outlet });
  const frame = createRoute({
    getParentRoute: () => root,
    path: "app/$workspaceId",
    component: () => <WorkspaceFrame workspaceId={workspaceId}>{child()}</WorkspaceFrame>,
  });
  const list = createRoute({ getParentRoute: () => root, path: "app/mgmt/workspace-select", component: () => <p>list</p> });
  const router = createRouter({
    routeTree: root.addChildren([frame, list]),
    history: createMemoryHistory({ initialEntries: [`/app/${workspaceId}`] }),
  });
  render(
    <AnalyticsProvider client={Promise.resolve({ group } as never)}>
      <TestProviders account={alice}>
        <RouterProvider router={router} />
      </TestProviders>
    </AnalyticsProvider>,
  );
  return { group, router };
}

const stored = () => JSON.parse(localStorage.getItem("useLocalStorage:workspaceId") ?? "null");

describe("WorkspaceFrame", () => {
  it("shows the workspace, reports its group and stores it as the latest", async () => {
    const workspace = workspaceOf(alice, "Mine");
    const { group } = renderFrame(workspace.$jazz.id, () => <p>inside</p>);
    expect(await screen.findByText("inside")).toBeTruthy();
    await waitFor(() => expect(group).toHaveBeenCalledWith("quendel_workspace", workspace.$jazz.id, { name: "Mine" }));
    expect(stored()).toBe(workspace.$jazz.id);
  });

  it("stores a workspace the person may not see all the same, and shows Unauthorized", async () => {
    const workspace = workspaceOf(bob, "Bob's");
    await bob.$jazz.waitForAllCoValuesSync();
    const { group } = renderFrame(workspace.$jazz.id, () => <p>inside</p>);
    expect(await screen.findByText("You do not have access to this workspace")).toBeTruthy();
    expect(stored()).toBe(workspace.$jazz.id);
    expect(group).not.toHaveBeenCalled();
  });

  it("catches what the workspace's views throw and offers the way back", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const workspace = workspaceOf(alice, "Mine");
    renderFrame(workspace.$jazz.id, () => <Boom />);
    expect(await screen.findByText("Unexpected error occurred")).toBeTruthy();
    expect(screen.getByText("the view broke")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Try loading workspace again" })).toBeTruthy();
  });
});
