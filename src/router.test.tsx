import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import type { PostHog } from "posthog-js";
import type { ReactNode } from "react";
import { QuendelAccount } from "@quendelworth/jazz-schema";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";
import { Group } from "jazz-tools";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { AnalyticsProvider } from "@/lib/analytics";
import { makeRouter } from "@/router";
import { queryClient } from "@/trpc";

// A page-wide authentication client whose state each case sets.
type FakeUser = {
  id: string;
  username: string | null;
  fullName: string | null;
  primaryEmailAddress: { emailAddress: string } | null;
  publicMetadata: Record<string, unknown>;
};
const auth = vi.hoisted(() => {
  const listeners = new Set<(state: { user: unknown }) => void>();
  const clerk = {
    publishableKey: "pk_test_unit",
    loaded: true,
    user: null as unknown,
    session: null as unknown,
    client: {},
    addListener(callback: (state: { user: unknown }) => void) {
      listeners.add(callback);
      callback({ user: clerk.user });
      return () => listeners.delete(callback);
    },
    setActive: async () => {},
    signOut: async () => {},
  };
  const set = (state: { loaded?: boolean; user?: unknown }) => {
    clerk.loaded = state.loaded ?? true;
    clerk.user = state.user ?? null;
    clerk.session = clerk.user ? { id: "sess_1", getToken: async () => "token" } : null;
    for (const l of listeners) l({ user: clerk.user });
  };
  return { clerk, set, initClerk: vi.fn(async () => clerk) };
});

vi.mock("@quendelworth/auth-client", async (importOriginal) => ({
  ...(await importOriginal<object>()),
  initClerk: auth.initClerk,
}));
// The sync framework needs a real authentication service; its provider is not under test here.
// The pages get an in-process sync account instead.
const jazz = vi.hoisted(() => ({ account: null as unknown }));
vi.mock("jazz-tools/react", async (importOriginal) => {
  const { JazzTestProvider } = await import("jazz-tools/react/testing");
  return {
    ...(await importOriginal<object>()),
    JazzReactProviderWithClerk: ({ children }: { children: ReactNode }) => (
      <JazzTestProvider account={jazz.account as never}>{children}</JazzTestProvider>
    ),
  };
});

// The landing's answer, by default the real one.
const landing = vi.hoisted(() => ({ noteId: vi.fn() }));
vi.mock("@/lib/workspace/landing", async (importOriginal) => {
  const real = await importOriginal<typeof import("@/lib/workspace/landing")>();
  landing.noteId.mockImplementation(real.landingNoteId);
  return { ...real, landingNoteId: landing.noteId };
});

const analytics = { identify: vi.fn(), reset: vi.fn(), group: vi.fn() };

const user = (publicMetadata: Record<string, unknown> = {}): FakeUser => ({
  id: "user_ada",
  username: null,
  fullName: "Ada Lovelace",
  primaryEmailAddress: { emailAddress: "ada@example.com" },
  publicMetadata,
});

function open(path: string) {
  const router = makeRouter({ history: createMemoryHistory({ initialEntries: [path] }) });
  render(
    <AnalyticsProvider client={Promise.resolve(analytics as unknown as PostHog)}>
      <RouterProvider router={router} />
    </AnalyticsProvider>,
  );
  return router;
}

const storeWorkspace = (id: string | null) =>
  localStorage.setItem("useLocalStorage:workspaceId", JSON.stringify(id));

beforeAll(async () => {
  await setupJazzTestSync();
  jazz.account = await createJazzTestAccount({ AccountSchema: QuendelAccount, isCurrentActiveAccount: true });
});

beforeEach(() => {
  localStorage.clear();
  analytics.identify.mockClear();
  analytics.reset.mockClear();
});
afterEach(cleanup);
afterAll(() => {
  // every render above shared the page's one authentication load
  expect(auth.initClerk).toHaveBeenCalledTimes(1);
});

describe("guards and the workspace landing", () => {
  it.each([
    {
      name: "a stored workspace not among the user's goes to the list",
      stored: "w1",
      ids: ["w2"],
      path: "/app/mgmt/workspace-select",
      search: {},
      shows: "Workspaces",
    },
    {
      name: "a stored workspace among the user's opens it",
      stored: "w1",
      ids: ["w1", "w2"],
      path: "/app/w1",
      search: {},
      shows: "Load error",
    },
    {
      name: "no workspace proposes a personal one",
      stored: null,
      ids: [],
      path: "/app/mgmt/workspace-create",
      search: { clerkId: "user_ada", name: "Ada Lovelace - personal" },
      shows: "Create personal workspace",
    },
    {
      name: "a stored workspace and no ids proposes a personal one",
      stored: "w1",
      ids: [],
      path: "/app/mgmt/workspace-create",
      search: { clerkId: "user_ada", name: "Ada Lovelace - personal" },
      shows: "Create personal workspace",
    },
  ])("$name", async ({ stored, ids, path, search, shows }) => {
    storeWorkspace(stored);
    auth.set({ user: user({ jazzWorkspaceIds: ids }) });
    const router = open("/app");
    await waitFor(() => expect(router.state.location.pathname).toBe(path));
    expect(router.state.location.search).toEqual(search);
    // a workspace nobody has shows only once its loader has tried all its times, each a sync load that
    // a busy machine makes slow: the wait covers the whole of it
    expect(await screen.findByText(shows, {}, { timeout: 40_000 })).toBeTruthy();
  }, 60_000);

  it("names the personal workspace after the e-mail address when the user has no name", async () => {
    auth.set({ user: { ...user(), fullName: null, primaryEmailAddress: { emailAddress: "team.notes@example.com" } } });
    const router = open("/app/");
    await waitFor(() => expect(router.state.location.search).toEqual({ clerkId: "user_ada", name: "Team Notes - personal" }));
  });

  it.each([
    ["/app signed out", "/app", { user: null }, "/signin", "Send email code"],
    ["/ signed out", "/", { user: null }, "/signin", "Send email code"],
    ["/ signed in", "/", { user: user({ jazzWorkspaceIds: ["w2"] }) }, "/app/mgmt/workspace-select", "Workspaces"],
    ["/signin signed in", "/signin", { user: user({ jazzWorkspaceIds: ["w2"] }) }, "/app/mgmt/workspace-select", "Workspaces"],
  ])("%s goes to its place", async (_name, from, state, path, shows) => {
    auth.set(state);
    const router = open(from);
    await waitFor(() => expect(router.state.location.pathname).toBe(path));
    expect(await screen.findByText(shows)).toBeTruthy();
  });

  it("shows the authentication loading view at /app while the session loads", async () => {
    auth.set({ loaded: false });
    const router = open("/app");
    expect(await screen.findByText("Loading authentication provider...")).toBeTruthy();
    expect(router.state.location.pathname).toBe("/app");
  });

  it("clears a stored workspace on the sign-in page while nobody is signed in", async () => {
    storeWorkspace("w1");
    auth.set({ user: null });
    open("/signin");
    await screen.findByText("Send email code");
    await waitFor(() => expect(localStorage.getItem("useLocalStorage:workspaceId")).toBe("null"));
  });
});

describe("the workspace landing's answer", () => {
  it("is asked again after it found no access: a Select on the list opens the workspace once it can be read", async () => {
    const workspace = newTestWorkspace(Group.create({ owner: jazz.account as never }), { clerkId: "user_ada" });
    const id = workspace.$jazz.id;
    auth.set({ user: user({ jazzWorkspaceIds: [id] }) });
    await import("@/lib/workspace/landing"); // the mock's default is set once the module loads
    landing.noteId.mockClear().mockResolvedValueOnce(null).mockResolvedValueOnce("co_zNote");
    const router = open(`/app/${id}`);
    await waitFor(() => expect(router.state.location.pathname).toBe("/app/mgmt/workspace-select"), { timeout: 20_000 });
    await screen.findByText("My Workspaces", {}, { timeout: 20_000 });
    await act(() => router.navigate({ to: "/app/$workspaceId", params: { workspaceId: id } }));
    await waitFor(() => expect(router.state.location.pathname).toBe(`/app/${id}/co_zNote`), { timeout: 20_000 });
    expect(landing.noteId).toHaveBeenCalledTimes(2);
  }, 60_000);
});

describe("analytics identity and the cache across users", () => {
  it("identifies a signed-in user, resets on sign-out and drops what the previous user cached", async () => {
    auth.set({ user: user({ jazzWorkspaceIds: ["w2"] }) });
    open("/app");
    await screen.findByText("Workspaces");
    expect(analytics.identify).toHaveBeenLastCalledWith("user_ada", { email: "ada@example.com", fullName: "Ada Lovelace" });

    queryClient.setQueryData(["workspace-actions", "w2", "user_ada", "co_ada"], { ada: true });
    act(() => auth.set({ user: null }));
    expect(analytics.reset).toHaveBeenCalled();
    expect(queryClient.getQueryData(["workspace-actions", "w2", "user_ada", "co_ada"])).toBeUndefined();
  });
});

describe("root error boundary", () => {
  it("replaces the page with the reload pane when a route throws", async () => {
    auth.set({ user: user() });
    // a layout the workspace screen does not know fails the route's validation
    open("/app/w1?mode=sideways");
    expect(await screen.findByText("Unexpected Error")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Reload Application" })).toBeTruthy();
  });
});
