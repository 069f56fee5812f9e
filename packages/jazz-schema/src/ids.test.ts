import { describe, expect, it } from "vitest";
import { TagIdSchema, tagIdToKind } from "./index";

describe("typed identifiers", () => {
  it.each([
    ["quest:x", "quest"],
    ["collection:", "collection"],
    ["tag:paris_trip", "tag"],
    ["link:https://example.org", "link"],
    ["concept:c", "concept"],
  ])("tagIdToKind(%j) is %j", (id, kind) => {
    expect(tagIdToKind(id)).toBe(kind);
  });

  it.each(["x", "", "Tag:x", "quests"])("tagIdToKind(%j) throws", (id) => {
    expect(() => tagIdToKind(id)).toThrow();
  });

  it.each([
    ["tag:_", true],
    ["link:https://example.org/a", true],
    ["link:not a url", false],
    ["note:x", false],
  ])("TagIdSchema accepts %j: %s", (id, ok) => {
    expect(TagIdSchema.safeParse(id).success).toBe(ok);
  });

});
