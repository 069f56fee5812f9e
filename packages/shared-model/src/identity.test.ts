import { describe, expect, it } from "vitest";
import { clerkIdType, displayNameForUser, fullDisplayNameForUser, isClerkUserId } from "./clerk-utils";
import { parseOrgPublicMetadata, parseUserPublicMetadata } from "./jazz";

describe("clerk ids", () => {
  it.each([
    ["user_", "user"],
    ["user_2abc", "user"],
    ["org_", "org"],
    ["org_x1", "org"],
  ] as const)("clerkIdType(%j) is %j", (id, type) => {
    expect(clerkIdType(id)).toBe(type);
    expect(isClerkUserId(id)).toBe(type === "user");
  });

  it.each(["", "usr_1", "organisation_1", "USER_1"])("clerkIdType(%j) throws", (id) => {
    expect(() => clerkIdType(id)).toThrow(new Error("Invalid clerk Id"));
  });
});

const invitation = { name: "Team", jazzWorkspaceId: "co_z1", invitedBy: "Ann (ann@x.org)" };

describe("public metadata", () => {
  it.each([
    ["an empty object", {}, { jazzWorkspaceIds: [], jazzWorkspaceInvitations: [] }],
    ["ids and invitations", { jazzWorkspaceIds: ["a", "b"], jazzWorkspaceInvitations: [invitation] }, { jazzWorkspaceIds: ["a", "b"], jazzWorkspaceInvitations: [invitation] }],
    ["an id list holding a number", { jazzWorkspaceIds: ["a", 1, "b"] }, { jazzWorkspaceIds: ["a", "b"], jazzWorkspaceInvitations: [] }],
    [
      "one invitation without invitedBy beside valid ids",
      { jazzWorkspaceIds: ["a"], jazzWorkspaceInvitations: [invitation, { name: "X", jazzWorkspaceId: "co_z2" }] },
      { jazzWorkspaceIds: ["a"], jazzWorkspaceInvitations: [invitation] },
    ],
    [
      "an invitation whose name is a number between two good ones",
      { jazzWorkspaceInvitations: [invitation, { ...invitation, name: 5, jazzWorkspaceId: "co_z2" }, { ...invitation, jazzWorkspaceId: "co_z3" }] },
      { jazzWorkspaceIds: [], jazzWorkspaceInvitations: [invitation, { ...invitation, jazzWorkspaceId: "co_z3" }] },
    ],
    ["a null invitation", { jazzWorkspaceInvitations: [null] }, { jazzWorkspaceIds: [], jazzWorkspaceInvitations: [] }],
    ["an invitation with extra keys", { jazzWorkspaceInvitations: [{ ...invitation, sentAt: 5 }] }, { jazzWorkspaceIds: [], jazzWorkspaceInvitations: [{ ...invitation, sentAt: 5 }] }],
    ["ids that are not a list", { jazzWorkspaceIds: "a" }, { jazzWorkspaceIds: [], jazzWorkspaceInvitations: [] }],
    ["not an object", null, { jazzWorkspaceIds: [], jazzWorkspaceInvitations: [] }],
  ])("user metadata with %s", (_name, metadata, expected) => {
    expect(parseUserPublicMetadata(metadata)).toEqual(expected);
  });

  it.each([
    ["absent metadata", undefined, []],
    ["ids", { jazzWorkspaceIds: ["a"] }, ["a"]],
    ["an id list holding a number", { jazzWorkspaceIds: [1, "a"] }, ["a"]],
  ])("organisation metadata with %s", (_name, metadata, ids) => {
    expect(parseOrgPublicMetadata(metadata)).toEqual({ jazzWorkspaceIds: ids });
  });
});

describe("display names", () => {
  const email = (emailAddress: string) => ({ primaryEmailAddress: { emailAddress } });
  it.each([
    ["a username", { id: "user_1", username: "ann", fullName: "Ann Lee" }, "ann", "Ann Lee"],
    ["an empty username and a full name", { id: "user_1", username: "", fullName: "Ann Lee", ...email("ann@x.org") }, "Ann Lee", "Ann Lee (ann@x.org)"],
    ["only an address", { id: "user_1", username: null, fullName: null, ...email("team.notes@x.org") }, "Team Notes", "team.notes@x.org"],
    ["nothing but an id", { id: "user_1" }, "user_1", "User with ID: user_1"],
  ])("of a user with %s", (_name, user, short, full) => {
    expect(displayNameForUser(user)).toBe(short);
    expect(fullDisplayNameForUser(user)).toBe(full);
  });
});
