import { describe, expect, it } from "vitest";
import { filterNotes, toggleId } from "./filter-store";

const notes = [
  { id: "n1", creatorClerkUserId: "me", tagIds: ["red"] },
  { id: "n2", creatorClerkUserId: "bob", tagIds: ["blue"] },
  { id: "n3", creatorClerkUserId: "me", tagIds: [] },
  { id: "n4", creatorClerkUserId: "bob", tagIds: ["red", "green"] },
  { id: "n5", creatorClerkUserId: "", tagIds: ["blue"] },
];

describe("notes list filter", () => {
  it.each([
    ["no filter: own notes only, in order", null, null, ["n1", "n3"]],
    ["every member", null, ["me", "bob"], ["n1", "n2", "n3", "n4"]],
    ["another member only", null, ["bob"], ["n2", "n4"]],
    ["two tags match either, own notes", ["red", "blue"], null, ["n1"]],
    ["two tags match either, every member", ["green", "blue"], ["me", "bob"], ["n2", "n4"]],
    ["an emptied tag list matches nothing", [], null, []],
    ["an emptied member list matches nothing", null, [], []],
  ] as const)("%s", (_case, tagIds, clerkUserIds, expected) => {
    expect(filterNotes(notes, { tagIds: tagIds && [...tagIds], clerkUserIds: clerkUserIds && [...clerkUserIds] }, "me")).toEqual(expected);
  });

  it("a pick adds an id (starting from none) and a second pick of it removes it", () => {
    expect(toggleId(null, "a")).toEqual(["a"]);
    expect(toggleId(["a", "b"], "c")).toEqual(["a", "b", "c"]);
    expect(toggleId(["a", "b"], "a")).toEqual(["b"]);
    // Select All hands every member to the toggle: those already selected drop out
    expect(["me", "bob", "eve"].reduce((list, id) => toggleId(list, id), ["bob"] as string[] | null)).toEqual(["me", "eve"]);
  });
});
