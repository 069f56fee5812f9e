import { type Clerk } from "@quendelworth/auth-client";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { type Account, Group } from "jazz-tools";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "@/hooks/use-toast";
import type { LoadedUserRoot } from "@/state";
import { newActiveUser, TestProviders } from "@/testing/workspace";
import { queryClient, TRPCProvider } from "@/trpc";
import { InviteMember } from "./invite-member";
import { UserWorkspaceInvitations } from "./user-workspace-invitations";
import type { WorkspaceInList } from "./members";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";

vi.mock("@/hooks/use-toast", () => ({ toast: vi.fn() }));

let alice: Account & { root: LoadedUserRoot };

beforeEach(async () => {
  alice = await newActiveUser();
});

afterEach(() => {
  cleanup();
  queryClient.clear();
  vi.mocked(toast).mockClear();
});

const newWorkspace = () =>
  newTestWorkspace(Group.create({ owner: alice }), { name: "Team notes", clerkId: "user_bob" });

function Frame({ trpc, metadata = {}, reload = vi.fn(async () => {}), children }: { trpc: object; metadata?: object; reload?: () => Promise<unknown>; children: ReactNode }) {
  const clerk = {
    publishableKey: "pk_test_unit",
    loaded: true,
    user: { id: "user_alice", publicMetadata: metadata, reload },
    addListener: (cb: (s: unknown) => void) => {
      cb({});
      return () => {};
    },
  } as unknown as Clerk;
  return (
    <TestProviders account={alice} clerk={clerk}>
      <TRPCProvider trpcClient={trpc as never} queryClient={queryClient}>
        {children}
      </TRPCProvider>
    </TestProviders>
  );
}

describe("workspace invitations", () => {
  it("accepts an invitation, appends the workspace and reloads the user", async () => {
    const workspace = newWorkspace();
    const invitation = { name: "Team notes", jazzWorkspaceId: workspace.$jazz.id, invitedBy: "Bob (bob@example.com)" };
    const acceptInvite = vi.fn(async () => workspace.$jazz.id);
    const reload = vi.fn(async () => {});
    render(
      <Frame trpc={{ acceptInvite: { mutate: acceptInvite } }} metadata={{ jazzWorkspaceInvitations: [invitation] }} reload={reload}>
        <UserWorkspaceInvitations userRoot={alice.root} />
      </Frame>,
    );
    expect(await screen.findByText("Workspace invitations")).toBeTruthy();
    expect(screen.getByText("Bob (bob@example.com)").parentElement?.textContent).toBe("Invited by Bob (bob@example.com)");
    fireEvent.click(await screen.findByRole("button", { name: "Accept Invitation" }));
    await waitFor(() => expect(reload).toHaveBeenCalled());
    expect(acceptInvite).toHaveBeenCalledWith({ workspaceId: workspace.$jazz.id });
    expect(alice.root.workspaces.map((w) => w?.$jazz.id)).toEqual([workspace.$jazz.id]);
  });

  it("shows the failure in place of the row and reloads the user all the same", async () => {
    const reload = vi.fn(async () => {});
    const invitation = { name: "Gone", jazzWorkspaceId: "co_zGone", invitedBy: "Bob" };
    render(
      <Frame trpc={{ acceptInvite: { mutate: vi.fn().mockRejectedValue(new Error("no")) } }} metadata={{ jazzWorkspaceInvitations: [invitation] }} reload={reload}>
        <UserWorkspaceInvitations userRoot={alice.root} />
      </Frame>,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Accept Invitation" }));
    expect(await screen.findByText("Error occured while accepting invitation")).toBeTruthy();
    expect(reload).toHaveBeenCalled();
  });

  it("renders nothing without invitations", () => {
    const view = render(
      <Frame trpc={{}}>
        <UserWorkspaceInvitations userRoot={alice.root} />
      </Frame>,
    );
    expect(view.container.textContent).toBe("");
  });
});

describe("InviteMember", () => {
  it("sends the address as typed, stays open with an empty field, and a cancel discards the text", async () => {
    const workspace = newWorkspace() as unknown as WorkspaceInList;
    const inviteToWorkspace = vi.fn(async () => undefined);
    render(
      <Frame trpc={{ inviteToWorkspace: { mutate: inviteToWorkspace } }}>
        <InviteMember workspace={workspace} />
      </Frame>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Invite User" }));
    expect(await screen.findByText('Send an invitation to join your workspace "Team notes"')).toBeTruthy();
    const field = () => screen.getByLabelText("Email address") as HTMLInputElement;
    const send = () => screen.getByRole("button", { name: /Send Invite|Sending/ }) as HTMLButtonElement;
    expect(send().disabled).toBe(true);

    fireEvent.change(field(), { target: { value: "carol@example.com" } });
    fireEvent.click(send());
    await waitFor(() => expect(field().value).toBe(""));
    expect(inviteToWorkspace).toHaveBeenCalledWith({ emailAddress: "carol@example.com", workspaceClerkId: "user_bob", workspaceId: workspace.$jazz.id });
    expect(toast).toHaveBeenCalledWith({ title: "Success", description: "User invited successfully" });

    inviteToWorkspace.mockRejectedValueOnce(new Error("refused"));
    fireEvent.change(field(), { target: { value: "dave@example.com" } });
    fireEvent.click(send());
    await waitFor(() => expect(toast).toHaveBeenCalledWith({ title: "Error", description: "Failed to invite user", variant: "destructive" }));
    expect(field().value).toBe("dave@example.com");

    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByLabelText("Email address")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "Invite User" }));
    expect(((await screen.findByLabelText("Email address")) as HTMLInputElement).value).toBe("");
  });
});
