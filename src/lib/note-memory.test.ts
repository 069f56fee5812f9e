import { describe, expect, it } from "vitest";
import { RELEASE_AFTER_MS, showNoteValues, sweepReleased, type SyncNode } from "./note-memory";

/** A node that records what it was asked to drop and refuses the ids in `busy`. */
const fakeNode = (busy: string[] = []) => {
  const asked: string[] = [];
  const node: SyncNode = { internalUnmountCoValue: (id) => (asked.push(id), !busy.includes(id)) };
  return { node, asked };
};

describe("letting go of notes no row shows", () => {
  it("drops a value only once the last row showing it has been gone long enough", () => {
    const { node, asked } = fakeNode();
    const first = showNoteValues(["entry-a", "text-a"]);
    const second = showNoteValues(["entry-a", "text-a"]);
    first();
    expect(sweepReleased(node, Date.now() + RELEASE_AFTER_MS)).toBe(0); // the second row still shows it
    second();
    const gone = Date.now();
    expect(sweepReleased(node, gone + RELEASE_AFTER_MS - 1000)).toBe(0);
    expect(sweepReleased(node, gone + RELEASE_AFTER_MS)).toBe(2);
    expect(asked).toEqual(["entry-a", "text-a"]);
    expect(sweepReleased(node, gone + 2 * RELEASE_AFTER_MS)).toBe(0); // asked once
  });

  it("a row shown again before the sweep keeps its values; one the node still needs is not counted", () => {
    const { node, asked } = fakeNode(["text-c"]);
    showNoteValues(["entry-b"])();
    showNoteValues(["entry-b"]);
    showNoteValues(["entry-c", "text-c"])();
    expect(sweepReleased(node, Date.now() + RELEASE_AFTER_MS)).toBe(1);
    expect(asked).toEqual(["entry-c", "text-c"]);
  });
});
