import { type Clerk, ClerkProvider } from "@quendelworth/auth-client";
import { Entry, QuendelAccount, QuendelWorkspace } from "@quendelworth/jazz-schema";
import { actionsWorkspaceResolve, workspaceActions, type WorkspaceActions } from "@quendelworth/shared-model";
import { QueryClientProvider } from "@tanstack/react-query";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from "@tanstack/react-router";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { type Account, Group } from "jazz-tools";
import { useCoState } from "jazz-tools/react";
import { JazzTestProvider } from "jazz-tools/react/testing";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useNotePreview, useNoteTimestamps, useWorkspaceActions } from "@/state";
import { queryClient } from "@/trpc";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";

type TestAccount = Account & { $jazz: { id: string } };

let alice: TestAccount;
let bob: TestAccount;
let workspaceId: string;
let actions: WorkspaceActions;

beforeEach(async () => {
  await setupJazzTestSync();
  alice = (await createJazzTestAccount({ AccountSchema: QuendelAccount, isCurrentActiveAccount: true })) as TestAccount;
  bob = (await createJazzTestAccount({ AccountSchema: QuendelAccount })) as TestAccount;
  const group = Group.create({ owner: alice });
  group.addMember(bob, "writer");
  const workspace = newTestWorkspace(group);
  workspaceId = workspace.$jazz.id;
  const loaded = await QuendelWorkspace.load(workspaceId, {
    loadAs: alice,
    resolve: actionsWorkspaceResolve,
  });
  if (!loaded.$isLoaded) throw new Error("workspace not loaded");
  actions = workspaceActions({ clerkUserId: "user_alice", workspace: loaded, loadAs: alice });
  await alice.$jazz.waitForAllCoValuesSync();
});

afterEach(() => {
  cleanup();
  queryClient.clear();
  vi.useRealTimers();
});

/** The note's whole text, read through the same subscription as the hooks: it shows a change in the render that gives it to them. */
function Whole({ id }: { id: string }) {
  const text = useCoState(Entry, id, { resolve: { text: true }, select: (entry) => (entry.$isLoaded ? entry.text.toString() : null) });
  return <p data-testid="whole">{text ?? "loading"}</p>;
}
const seen = (text: string) => waitFor(() => expect(screen.getByTestId("whole").textContent).toBe(text));

describe("useNotePreview", () => {
  let renders = 0;
  function Preview({ id }: { id: string }) {
    renders++;
    const [title, preview] = useNotePreview(id);
    return <p data-testid="preview">{title === null ? "null" : `${title}|${preview}`}</p>;
  }
  const shown = () => screen.getByTestId("preview").textContent;

  it("re-renders for a change in the first 260 characters only", async () => {
    const head = `<h1>Plan</h1><p>${"a".repeat(300)}</p>`;
    const note = actions.newNote({ text: head });
    renders = 0;
    render(
      <JazzTestProvider account={alice}>
        <Preview id={note.$jazz.id} />
        <Whole id={note.$jazz.id} />
      </JazzTestProvider>,
    );
    await waitFor(() => expect(shown()).toMatch(/^Plan\|/));
    const settled = renders;

    act(() => note.text.$jazz.applyDiff(`${head}<p>tail</p>`));
    await seen(`${head}<p>tail</p>`);
    expect(renders).toBe(settled);

    act(() => note.text.$jazz.applyDiff(head.replace("Plan", "Goal")));
    await waitFor(() => expect(shown()).toMatch(/^Goal\|/));
  });

  it.each([
    ["an empty paragraph", "<p></p>"],
    ["no text", ""],
  ])("gives [null, null] for %s", async (_name, text) => {
    const note = actions.newNote({ text });
    render(
      <JazzTestProvider account={alice}>
        <Preview id={note.$jazz.id} />
        <Whole id={note.$jazz.id} />
      </JazzTestProvider>,
    );
    await seen(text);
    expect(shown()).toBe("null");
  });
});

describe("a deleted note", () => {
  function Both({ id }: { id: string }) {
    const [title] = useNotePreview(id);
    const [createdAt, updatedAt] = useNoteTimestamps(id);
    return <p data-testid="both">{`${title}|${createdAt !== null}|${updatedAt !== null}`}</p>;
  }

  it("has no title or preview but keeps its timestamps", async () => {
    const note = actions.newNote({ text: "<h1>Gone</h1>" });
    render(
      <JazzTestProvider account={alice}>
        <Both id={note.$jazz.id} />
      </JazzTestProvider>,
    );
    await waitFor(() => expect(screen.getByTestId("both").textContent).toBe("Gone|true|true"));
    act(() => note.$jazz.set("deleted", true));
    await waitFor(() => expect(screen.getByTestId("both").textContent).toBe("null|true|true"));
  });
});

describe("useNoteTimestamps", () => {
  function Stamps({ id }: { id: string }) {
    const [createdAt, updatedAt] = useNoteTimestamps(id);
    return <p data-testid="stamps">{`${createdAt}|${updatedAt}`}</p>;
  }
  // Tomorrow (UTC) at the given time: edits must not predate the accounts, which exist in real time.
  const tomorrow = (Math.floor(Date.now() / 86_400_000) + 1) * 86_400_000;
  const at = (hhmm: string) => tomorrow + Date.parse(`1970-01-01T${hhmm}:00Z`);
  const shown = () => screen.getByTestId("stamps").textContent!.split("|").map(Number);

  it("keeps the first change time of an hour until a change in a later hour", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(at("09:00"));
    const note = actions.newNote({ text: "<p>one</p>" });
    render(
      <JazzTestProvider account={alice}>
        <Stamps id={note.$jazz.id} />
        <Whole id={note.$jazz.id} />
      </JazzTestProvider>,
    );
    await waitFor(() => expect(shown()[1]).toBe(at("09:00")));
    const [createdAt] = shown();

    vi.setSystemTime(at("10:05"));
    act(() => note.text.$jazz.applyDiff("<p>two</p>"));
    await waitFor(() => expect(shown()[1]).toBe(at("10:05")));

    vi.setSystemTime(at("10:40"));
    act(() => note.text.$jazz.applyDiff("<p>three</p>"));
    await seen("<p>three</p>");
    expect(shown()).toEqual([createdAt, at("10:05")]);

    vi.setSystemTime(at("11:01"));
    act(() => note.text.$jazz.applyDiff("<p>four</p>"));
    await waitFor(() => expect(shown()).toEqual([createdAt, at("11:01")]));
  });
});

describe("useWorkspaceActions", () => {
  const fakeClerk = (id: string) =>
    ({
      publishableKey: "pk_test_unit",
      loaded: true,
      user: { id, publicMetadata: {} },
      session: { id: "sess" },
      addListener: (cb: (s: unknown) => void) => {
        cb({});
        return () => {};
      },
    }) as unknown as Clerk;

  const seen: (WorkspaceActions | undefined)[] = [];
  function Probe() {
    seen.push(useWorkspaceActions());
    return null;
  }

  function Frame({ clerk, account, children }: { clerk: Clerk; account: Account; children: ReactNode }) {
    return (
      <ClerkProvider clerk={clerk}>
        <JazzTestProvider account={account}>
          <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>
        </JazzTestProvider>
      </ClerkProvider>
    );
  }

  function workspaceRouter() {
    const root = createRootRoute({ component: Outlet });
    const ws = createRoute({ getParentRoute: () => root, path: "app/$workspaceId", component: Probe });
    return createRouter({
      routeTree: root.addChildren([ws]),
      history: createMemoryHistory({ initialEntries: [`/app/${workspaceId}`] }),
    });
  }

  it("never hands one person's action layer to the next", async () => {
    const router = workspaceRouter();
    const view = render(
      <Frame clerk={fakeClerk("user_alice")} account={alice}>
        <RouterProvider router={router} />
      </Frame>,
    );
    await waitFor(() => expect(seen.at(-1)).toBeDefined());
    const forAlice = seen.at(-1)!;

    view.rerender(
      <Frame clerk={fakeClerk("user_bob")} account={bob}>
        <RouterProvider router={router} />
      </Frame>,
    );
    await waitFor(() => expect(seen.at(-1)).toBeDefined());
    await waitFor(() => expect(seen.at(-1)).not.toBe(forAlice));
    const note = seen.at(-1)!.newNote({ text: "<p>bob's</p>" });
    expect(note.creatorClerkUserId).toBe("user_bob");
  });
});
