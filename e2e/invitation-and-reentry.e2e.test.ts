import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot } from "./lib/browser";
import { type People, startPeople } from "./lib/people";

// Two people against one local cloud: an invitation reaches a person who is signed in without
// anything pressed, and going back into a workspace never opens a note deleted meanwhile.

let people: People;
beforeAll(async () => {
  people = await startPeople("invitation-reentry");
});
afterAll(async () => {
  await people?.stop();
});

const notePath = (page: Page) => new URL(page.url()).pathname;
const editorText = (page: Page) => page.getByTestId("note-pane").locator(".tiptap").innerText();

/** Back into the workspace as a person goes: settings, "Workspaces", then "Select" on its card. */
async function reenter(page: Page, workspaceName: string | RegExp) {
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("menuitem", { name: "Workspaces" }).click();
  await people.see(page, "My Workspaces");
  const card = page.locator("div", { has: page.getByText(workspaceName, { exact: true }) }).filter({ has: page.getByRole("button", { name: "Select" }) }).last();
  await card.getByRole("button", { name: "Select" }).click();
  await people.reach(page, /\/app\/co_z[^/]+\/co_z[^/?]+/);
}

describe("an invitation and a deleted note, two people", () => {
  let alice: { page: Page; workspaceId: string };
  let bob: Page;

  it("shows a new invitation to the signed-in person within seconds, with nothing pressed", async () => {
    alice = await people.signUpToWelcomeNote("alice@example.com");
    ({ page: bob } = await people.signUpToWelcomeNote("bob@example.com"));

    const page = alice.page;
    await people.open(page, "/app/mgmt/workspace-select");
    await people.see(page, "My Workspaces");
    await page.getByRole("button", { name: "Expand" }).click();
    await page.getByRole("button", { name: "Invite User" }).click();
    await page.getByLabel("Email address").fill("bob@example.com");
    await page.getByRole("button", { name: "Send Invite" }).click();
    await people.see(page, "User invited successfully");
    await page.getByRole("button", { name: "Cancel" }).click();

    // Bob stays on his note: the header tells him, then the list has the invitation
    const invitations = bob.getByRole("link", { name: /Invitations/ });
    await invitations.waitFor({ timeout: 10_000 });
    expect((await invitations.innerText()).replace(/\s+/g, " ").trim()).toBe("Invitations 1");
    await shot(bob, "invitation-in-header");
    await invitations.click();
    await people.see(bob, "Workspace invitations", 10_000);
    await people.see(bob, "Invited by", 10_000);
  });

  it("goes back into the workspace on the newest remaining note after the note it opened was deleted", async () => {
    const page = bob;
    await page.getByRole("button", { name: "Accept Invitation" }).click();
    await people.see(page, "Shared with me");
    // the entry opens Bob's introduction note and keeps it as its answer
    await reenter(page, "Alice - personal");
    const intro = notePath(page);
    await people.see(page, "Welcome to Notes - quendelworth");

    await page.getByTestId("note-pane").locator(".tiptap").click();
    await page.keyboard.press("Control+n");
    await expect.poll(() => notePath(page)).not.toBe(intro);
    const kept = notePath(page);
    await page.keyboard.type("Plan that stays");
    await expect.poll(() => page.getByTestId("notes-list").innerText()).toContain("Plan that stays");

    // the introduction deleted, from its own pane
    await page.goBack();
    await expect.poll(() => notePath(page)).toBe(intro);
    await page.getByRole("button", { name: "Note menu" }).click();
    await page.getByRole("menuitem", { name: "Delete note" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Continue" }).click();
    await expect.poll(() => notePath(page)).not.toBe(intro);

    await reenter(page, "Alice - personal");
    await expect.poll(() => notePath(page)).toBe(kept);
    await expect.poll(() => editorText(page)).toContain("Plan that stays");
    // and the deleted note, opened by its address, is no editor to type into
    await page.goto(new URL(intro, people.server.url).toString());
    await people.see(page, "This note was deleted");
    await shot(page, "deleted-note");
    expect(await page.getByTestId("note-pane").locator("[contenteditable=true]").count()).toBe(0);
  });
});
