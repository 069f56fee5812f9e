import { ChatList, QuendelWorkspace, QuendelWorkspaceMember } from "@quendelworth/jazz-schema";
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { co } from "jazz-tools";
import { describe, expect, it, vi } from "vitest";
import { workspaceForEachTest, renderInWorkspace, TEST_USER_ID } from "@/testing/workspace";
import { useListedMembers, WorkspaceMemberDialog, WorkspaceMemberSelector } from "./workspace-member-dialog";

const ws = workspaceForEachTest();

/** Adds a member record under `clerkId`, as the workspace's owner group. */
async function addMember(clerkId: string, name: string, { deleted = false, profile = "" } = {}) {
  const workspace = await QuendelWorkspace.load(ws.workspaceId, { resolve: { members: true } });
  if (!workspace.$isLoaded) throw new Error("workspace does not load");
  const member = QuendelWorkspaceMember.create(
    { version: 3, deleted, name, clerkId, jazzAccountId: "", profile: co.richText().create(profile, ws.owner), chats: ChatList.create([], ws.owner) },
    ws.owner,
  );
  workspace.members.$jazz.set(clerkId, member);
  return member;
}

describe("member dialog", () => {
  it("a user who is not a member: the dialog opens and says User not found", async () => {
    await addMember(TEST_USER_ID, "Alice");
    renderInWorkspace(ws, <WorkspaceMemberDialog />, "?memberId=user_stranger");
    expect(await screen.findByText("User not found")).toBeTruthy();
    expect(screen.getByText("Workspace member")).toBeTruthy();
  });

  it("one's own dialog edits the name in the record; another member's shows name and profile read-only", async () => {
    const me = await addMember(TEST_USER_ID, "Alice");
    await addMember("user_bob", "Bob", { profile: "<p>Keeps the lighthouse</p>", deleted: true });
    const { router } = renderInWorkspace(ws, <WorkspaceMemberDialog />, `?memberId=${TEST_USER_ID}&tagId=t1`);
    const input = (await screen.findByLabelText("Name")) as HTMLInputElement;
    expect(input.value).toBe("Alice");
    fireEvent.change(input, { target: { value: "Alice K" } });
    expect(me.name).toBe("Alice K");
    await waitFor(() => expect(document.querySelector(".tiptap")?.getAttribute("contenteditable")).toBe("true"));

    await router.navigate({ to: ".", search: { memberId: "user_bob" } as never });
    // a deleted member is still shown
    expect(await screen.findByText("Bob")).toBeTruthy();
    expect(screen.queryByLabelText("Name")).toBeNull();
    await waitFor(() => expect(document.querySelector(".tiptap")?.textContent).toContain("Keeps the lighthouse"));
    expect(document.querySelector(".tiptap")?.getAttribute("contenteditable")).toBe("false");

    // closing removes only its own parameter
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    await waitFor(() => expect(router.state.location.search).toEqual({}));
  });
});

function ListedCount() {
  const members = useListedMembers();
  return members ? <p>{members.length} listed</p> : null;
}

describe("member picker", () => {
  const picker = (onSelect = vi.fn(), selected: string[] = []) => (
    <WorkspaceMemberSelector onSelect={onSelect} selectedClerkUserIds={selected}>
      <button type="button">Pick members</button>
    </WorkspaceMemberSelector>
  );

  it("a single-member workspace has no picker; a second member who is not deleted brings it", async () => {
    await addMember(TEST_USER_ID, "Alice");
    await addMember("user_gone", "Gone", { deleted: true });
    renderInWorkspace(
      ws,
      <>
        {picker()}
        <ListedCount />
      </>,
    );
    // the picker reads the same list, in the same render
    expect(await screen.findByText("1 listed")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Pick members" })).toBeNull();
    await addMember("user_bob", "Bob");
    expect(await screen.findByRole("button", { name: "Pick members" })).toBeTruthy();
  });

  it("lists the members with (me), marks the selected and hands every one to Select All, again for the selected", async () => {
    await addMember(TEST_USER_ID, "Alice");
    await addMember("user_bob", "Bob");
    await addMember("user_gone", "Gone", { deleted: true });
    const onSelect = vi.fn();
    renderInWorkspace(ws, picker(onSelect, ["user_bob"]));
    fireEvent.click(await screen.findByRole("button", { name: "Pick members" }));
    const options = await screen.findAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual(["Select All", "Alice (me)", "Bob"]);
    expect(options[2]!.querySelector("[aria-label='Selected']")).toBeTruthy();
    expect(options[1]!.querySelector("[aria-label='Selected']")).toBeNull();
    fireEvent.click(options[0]!);
    expect(onSelect.mock.calls).toEqual([[TEST_USER_ID], ["user_bob"]]);
    // choosing keeps the popover open; the search matches names
    fireEvent.click(options[2]!);
    expect(onSelect).toHaveBeenLastCalledWith("user_bob");
    fireEvent.change(screen.getByPlaceholderText("Search members..."), { target: { value: "nobody here" } });
    expect(await screen.findByText("No member found")).toBeTruthy();
    // the members' ids are not searched
    fireEvent.change(screen.getByPlaceholderText("Search members..."), { target: { value: "user_" } });
    expect(await screen.findByText("No member found")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("Search members..."), { target: { value: "bo" } });
    await waitFor(() => expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Bob"]));
  });
});
