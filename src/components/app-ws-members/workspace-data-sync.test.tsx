import { type Clerk, ClerkProvider } from "@quendelworth/auth-client";
import { QuendelAccount, QuendelProfile } from "@quendelworth/jazz-schema";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { type Account, Group } from "jazz-tools";
import { JazzTestProvider } from "jazz-tools/react/testing";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LoadedUserRoot } from "@/state";
import { WorkspaceDataSync } from "./workspace-data-sync";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";

let alice: Account & { root: LoadedUserRoot };

beforeEach(async () => {
  await setupJazzTestSync();
  alice = (await createJazzTestAccount({ AccountSchema: QuendelAccount, isCurrentActiveAccount: true })) as never;
  await (alice as unknown as { $jazz: { ensureLoaded(o: unknown): Promise<unknown> } }).$jazz.ensureLoaded({ resolve: { root: { workspaces: true } } });
});

afterEach(() => cleanup());

const workspace = (name: string) => newTestWorkspace(Group.create({ owner: alice }), { name });

/** An authentication client whose user's metadata the test sets; `reload` takes the next metadata. */
function fakeClerk(userIds: string[], orgIds: string[]) {
  const listeners = new Set<(s: unknown) => void>();
  let nextIds = userIds;
  const makeUser = (ids: string[]) => ({
    id: "user_alice",
    publicMetadata: { jazzWorkspaceIds: ids },
    reload: vi.fn(async () => {
      clerk.user = makeUser(nextIds);
      for (const l of listeners) l({ user: clerk.user });
      return clerk.user;
    }),
    getOrganizationMemberships: vi.fn(async () => ({
      data: [{ role: "org:member", organization: { id: "org_team", publicMetadata: { jazzWorkspaceIds: orgIds } } }],
      total_count: 1,
    })),
  });
  const clerk = {
    publishableKey: "pk_test_unit",
    loaded: true,
    user: makeUser(userIds),
    addListener: (cb: (s: unknown) => void) => {
      listeners.add(cb);
      cb({});
      return () => listeners.delete(cb);
    },
  };
  return { clerk: clerk as unknown as Clerk, setNextIds: (ids: string[]) => (nextIds = ids), current: () => clerk.user };
}

const names = () => alice.root.workspaces.map((w) => (w?.$isLoaded ? w.name : null));

describe("WorkspaceDataSync", () => {
  it("links the user's and the organisation's workspaces once, then again only on a resync", async () => {
    const [a, b, c, d] = ["A", "B", "C", "D"].map(workspace);
    alice.root.workspaces.$jazz.push(b!);
    const fake = fakeClerk([a!.$jazz.id, b!.$jazz.id, a!.$jazz.id], [c!.$jazz.id]);
    render(
      <ClerkProvider clerk={fake.clerk}>
        <JazzTestProvider account={alice as never}>
          <WorkspaceDataSync userRoot={alice.root} />
        </JazzTestProvider>
      </ClerkProvider>,
    );
    // A listed twice is appended twice and de-duplicated, keeping the first position.
    await waitFor(() => expect(names()).toEqual(["B", "A", "C"]));
    await waitFor(() => expect(screen.getByText("Resync workspaces")).toBeTruthy());
    // the account names its user, so the backend can add it to a team workspace
    await waitFor(async () => {
      const profile = await QuendelProfile.load(alice.$jazz.raw.get("profile") as string, { loadAs: alice });
      expect(profile.$isLoaded && profile.clerkUserId).toBe("user_alice");
    });

    fake.setNextIds([d!.$jazz.id]);
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(names()).toEqual(["B", "A", "C"]);

    fireEvent.click(screen.getByRole("button"));
    expect(screen.getByText("Syncing workspaces")).toBeTruthy();
    await waitFor(() => expect(names()).toEqual(["B", "A", "C", "D"]));
  }, 20_000);
});
