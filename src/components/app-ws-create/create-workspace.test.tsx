import { QuendelProfile, QuendelWorkspace } from "@quendelworth/jazz-schema";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from "@tanstack/react-router";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { type Account, Group } from "jazz-tools";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LoadedUserRoot } from "@/state";
import { newActiveUser, TestProviders } from "@/testing/workspace";
import { queryClient, TRPCProvider } from "@/trpc";
import { CreateWorkspace } from "./create-workspace";
import { WorkspaceFormSchema } from "./workspace-form";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";

type Root = LoadedUserRoot;

let alice: Account & { root: Root };

beforeEach(async () => {
  alice = await newActiveUser();
});

afterEach(() => {
  cleanup();
  queryClient.clear();
  vi.restoreAllMocks();
});

function renderPage(search: { name?: string; clerkId?: string }, createWorkspace: (input: unknown) => Promise<string>) {
  const root = createRootRoute({ component: Outlet });
  const page = createRoute({
    getParentRoute: () => root,
    path: "app/mgmt/workspace-create",
    component: () => <CreateWorkspace userRoot={alice.root} search={search} />,
  });
  const workspace = createRoute({ getParentRoute: () => root, path: "app/$workspaceId", component: () => <p>workspace route</p> });
  const router = createRouter({
    routeTree: root.addChildren([page, workspace]),
    history: createMemoryHistory({ initialEntries: ["/app/mgmt/workspace-create"] }),
  });
  const trpcClient = { createWorkspace: { mutate: createWorkspace } } as never;
  render(
    <TestProviders account={alice}>
      <TRPCProvider trpcClient={trpcClient} queryClient={queryClient}>
        <RouterProvider router={router} />
      </TRPCProvider>
    </TestProviders>,
  );
  return router;
}

describe("WorkspaceFormSchema", () => {
  it.each([
    ["", "Workspace name is required"],
    [" ", null],
    ["x".repeat(100), null],
    ["x".repeat(101), "Workspace name is too long"],
    ["😀".repeat(50), null],
    ["😀".repeat(51), "Workspace name is too long"],
  ])("%j gives %s", (name, message) => {
    const parsed = WorkspaceFormSchema.safeParse({ name });
    expect(parsed.success ? null : parsed.error.issues[0]?.message).toBe(message);
  });
});

describe("CreateWorkspace", () => {
  const field = () => screen.getByPlaceholderText("Enter workspace name") as HTMLInputElement;
  const submitButton = () => screen.getByRole("button", { name: /Create .* Workspace|Creating workspace/ });

  it("shows the kind's texts, keeps the button off while invalid, and shows messages only after a submit", async () => {
    renderPage({ clerkId: "org_team" }, vi.fn());
    expect(await screen.findByText("Create team workspace")).toBeTruthy();
    expect(screen.getByText("Create a shared workspace for your team")).toBeTruthy();
    expect(field().value).toBe("New workspace");
    expect(submitButton().textContent).toBe("Create Team Workspace");

    fireEvent.change(field(), { target: { value: "x".repeat(101) } });
    await waitFor(() => expect((submitButton() as HTMLButtonElement).disabled).toBe(true));
    expect(screen.queryByText("Workspace name is too long")).toBeNull();

    fireEvent.submit(field().form!);
    expect(await screen.findByText("Workspace name is too long")).toBeTruthy();
    fireEvent.change(field(), { target: { value: "" } });
    expect(await screen.findByText("Workspace name is required")).toBeTruthy();
  });

  it("shows an error on the page for an owner id of no known kind", async () => {
    renderPage({ clerkId: "team_x" }, vi.fn());
    expect(await screen.findByText("Invalid workspace owner")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Back to Workspace selection" })).toBeTruthy();
  });

  it("after a failed load, 'Try again' loads the created workspace again instead of creating another", async () => {
    const workspace = newTestWorkspace(Group.create({ owner: alice }), { name: "Mine" });
    const createWorkspace = vi.fn().mockResolvedValue(workspace.$jazz.id);
    const real = QuendelWorkspace.load.bind(QuendelWorkspace);
    let reachable = false;
    vi.spyOn(QuendelWorkspace, "load").mockImplementation(((...args: Parameters<typeof real>) =>
      reachable || args[1]?.resolve ? real(...args) : Promise.resolve({ $isLoaded: false })) as never);

    const router = renderPage({ name: "Mine" }, createWorkspace);
    fireEvent.click(await screen.findByRole("button", { name: "Create Personal Workspace" }));
    expect(await screen.findByText("Failed to create workspace")).toBeTruthy();
    expect(alice.root.workspaces.length).toBe(0);

    reachable = true;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(((await screen.findByPlaceholderText("Enter workspace name")) as HTMLInputElement).value).toBe("Mine");
    fireEvent.click(submitButton());
    await waitFor(() => expect(router.state.location.pathname).toBe(`/app/${workspace.$jazz.id}`));
    expect(createWorkspace).toHaveBeenCalledTimes(1);
    expect(createWorkspace).toHaveBeenCalledWith({ name: "Mine", clerkId: "user_alice", requestId: expect.any(String) });
    expect(alice.root.workspaces.map((w) => w?.$jazz.id)).toEqual([workspace.$jazz.id]);
  }, 20_000);

  it("sends a failed request again with the same request id, and names the user in the account's profile first", async () => {
    const workspace = newTestWorkspace(Group.create({ owner: alice }), { name: "Mine" });
    const createWorkspace = vi.fn().mockRejectedValueOnce(new Error("gone")).mockResolvedValue(workspace.$jazz.id);
    const router = renderPage({ name: "Mine" }, createWorkspace);
    fireEvent.click(await screen.findByRole("button", { name: "Create Personal Workspace" }));
    fireEvent.click(await screen.findByRole("button", { name: "Try again" }));
    fireEvent.click(await screen.findByRole("button", { name: "Create Personal Workspace" }));
    await waitFor(() => expect(router.state.location.pathname).toBe(`/app/${workspace.$jazz.id}`));

    const [first, second] = createWorkspace.mock.calls.map(([input]) => input as { requestId: string });
    expect(first!.requestId).toMatch(/^[0-9A-Z]{26}$/);
    expect(second).toEqual(first);
    const profile = await QuendelProfile.load(alice.$jazz.raw.get("profile") as string, { loadAs: alice });
    expect(profile.$isLoaded && profile.clerkUserId).toBe("user_alice");
  }, 20_000);
});
