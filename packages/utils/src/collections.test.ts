import { describe, expect, it } from "vitest";
import { chunk, shuffle, unique } from "./array";
import { MultiMap } from "./multi-map";
import { SortedSet } from "./sorted-set";

describe("list helpers", () => {
  it.each([
    [[1, 2, 3, 4, 5], 2, [[1, 2], [3, 4], [5]]],
    [[1, 2], 5, [[1, 2]]],
    [[], 3, []],
  ])("chunk(%j, %d)", (list, size, chunks) => {
    expect(chunk(list, size)).toEqual(chunks);
  });

  it.each([0, -1, 1.5, NaN])("chunk refuses size %d", (size) => {
    expect(() => chunk([1], size)).toThrow(RangeError);
  });

  it("shuffle returns a permutation and leaves the input alone", () => {
    const list = [1, 2, 3, 4, 5];
    const shuffled = shuffle(list, () => 0);
    expect(shuffled).toEqual([2, 3, 4, 5, 1]);
    expect(list).toEqual([1, 2, 3, 4, 5]);
  });

  it("unique keeps first occurrences, optionally by key", () => {
    expect(unique([3, 1, 3, 2, 1])).toEqual([3, 1, 2]);
    const rows = [{ id: "a", n: 1 }, { id: "b", n: 2 }, { id: "a", n: 3 }];
    expect(unique(rows, (r) => r.id)).toEqual([rows[0], rows[1]]);
  });
});

describe("MultiMap", () => {
  it("keeps every value of a key and drops a key with its last value", () => {
    const map = new MultiMap<string, number>().add("a", 1).add("a", 2).add("b", 3);
    expect(map.get("a")).toEqual([1, 2]);
    expect(map.get("missing")).toEqual([]);
    expect(map.size).toBe(2);
    expect(map.delete("a", 1)).toBe(true);
    expect(map.delete("a", 9)).toBe(false);
    expect(map.delete("a", 2)).toBe(true);
    expect(map.has("a")).toBe(false);
    expect(map.delete("b")).toBe(true);
    expect(map.size).toBe(0);
  });
});

describe("SortedSet", () => {
  it("keeps elements in order without repeats", () => {
    const set = new SortedSet([5, 1, 3, 1]);
    expect(set.toArray()).toEqual([1, 3, 5]);
    expect(set.add(3)).toBe(false);
    expect(set.add(4)).toBe(true);
    expect([...set]).toEqual([1, 3, 4, 5]);
    expect(set.has(4)).toBe(true);
    expect(set.delete(1)).toBe(true);
    expect(set.delete(1)).toBe(false);
    expect(set.at(0)).toBe(3);
    expect(set.size).toBe(3);
  });

  it("uses the comparator for order and sameness", () => {
    const byLength = new SortedSet(["ccc", "a", "bb", "dd"], (a, b) => a.length - b.length);
    expect(byLength.toArray()).toEqual(["a", "bb", "ccc"]);
  });
});
