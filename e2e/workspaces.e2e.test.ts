import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type People, startPeople } from "./lib/people";

// Two people against one local cloud: a personal workspace, an invitation, its
// acceptance, and the removal that takes the workspace away again.

let people: People;
const signUp = (email: string) => people.signUp(email);
const see: People["see"] = (...args) => people.see(...args);
const reach: People["reach"] = (...args) => people.reach(...args);
const open: People["open"] = (...args) => people.open(...args);

beforeAll(async () => {
  people = await startPeople("workspaces");
});

afterAll(async () => {
  await people?.stop();
});

describe("workspaces with two people", () => {
  it("creates, invites, accepts, shows the member, removes them, and the removed person loses access", async () => {
    const alice = await signUp("alice@example.com");
    expect(await alice.getByPlaceholder("Enter workspace name").inputValue()).toBe("Alice - personal");
    await alice.getByRole("button", { name: "Create Personal Workspace" }).click();
    await reach(alice, /\/app\/co_z[^/]+\/co_z[^/?]+/);
    const alicesNote = new URL(alice.url()).pathname;
    const workspaceId = alicesNote.split("/")[2]!;
    await see(alice, "Welcome to Notes - quendelworth");

    await open(alice, "/app/mgmt/workspace-select");
    await see(alice, "My Workspaces");
    await alice.getByRole("button", { name: "Expand" }).click();
    await alice.getByRole("button", { name: "Invite User" }).click();
    await alice.getByLabel("Email address").fill("bob@example.com");
    await alice.getByRole("button", { name: "Send Invite" }).click();
    await see(alice, "User invited successfully");
    await see(alice, "bob@example.com (Invitation)");
    await alice.getByRole("button", { name: "Cancel" }).click();

    const bob = await signUp("bob@example.com");
    await open(bob, "/app/mgmt/workspace-select");
    await see(bob, "Workspace invitations");
    await see(bob, "Invited by");
    await bob.getByRole("button", { name: "Accept Invitation" }).click();
    await see(bob, "Shared with me");
    await bob.getByRole("button", { name: "Select" }).click();
    await reach(bob, new RegExp(`/app/${workspaceId}/co_z`));
    await see(bob, "Welcome to Notes - quendelworth");
    // Bob lands on an introduction note of his own, never on Alice's.
    expect(new URL(bob.url()).pathname).not.toBe(alicesNote);

    await see(alice, "Bob");
    await alice.getByRole("button", { name: "Remove Bob" }).click();
    await see(alice, "User removed successfully");
    await expect.poll(() => alice.getByText("Bob", { exact: true }).count(), { timeout: 15_000 }).toBe(0);

    await open(bob, `/app/${workspaceId}`);
    await see(bob, "Unauthorized");
  });
});
