import { describe, expect, it } from "vitest";
import { topLevelCollections } from "./collection-tree";

describe("the collection tree's roots", () => {
  it.each([
    ["no collections", [], []],
    ["parents and children in list order", [["a"], ["b", "a"], ["c"], ["d", "b"]], ["a", "c"]],
    ["a collection that names itself as parent", [["a", "a"], ["b"]], ["a", "b"]],
    ["two that are each other's parent, and a child of theirs", [["a", "b"], ["b", "a"], ["c", "a"]], ["a", "b"]],
    ["a child under a loop stays a child", [["a", "b"], ["b", "c"], ["c", "b"]], ["b", "c"]],
    ["a child whose parent is not in the list", [["a", "gone"], ["b", "a"]], ["a"]],
  ] as [string, string[][], string[]][])("%s", (_name, given, roots) => {
    expect(topLevelCollections(given.map(([id, parentId]) => ({ id: id!, parentId })))).toEqual(roots);
  });
});
