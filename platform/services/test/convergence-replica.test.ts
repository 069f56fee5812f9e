import { describe, expect, it } from "vitest";
import { brokenRelations, missingTransactions, type Replica } from "./convergence-replica.ts";

// A replica as the convergence run reads it: records by id, lists as arrays of ids.
function replicaOf(records: Record<string, unknown>): Replica {
  return new Map(Object.entries(records).map(([id, json]) => [id, { known: {}, json }]));
}
const note = (id: string, tags: string[], deleted = false) => ({
  [id]: { creatorClerkUserId: "user_a", deleted, tags: `${id}-tags`, collections: `${id}-collections`, quests: `${id}-quests` },
  [`${id}-tags`]: tags,
  [`${id}-collections`]: [],
  [`${id}-quests`]: [],
});
const tag = (id: string, entries: string[], deleted = false) => ({
  [id]: { tagId: `tag:${id}`, deleted, entries: `${id}-entries` },
  [`${id}-entries`]: entries,
});
const collection = (id: string, children: string[], parent?: string) => ({
  [id]: { tagId: `collection:${id}`, deleted: false, entries: `${id}-entries`, childCollections: `${id}-children`, ...(parent ? { parentCollection: parent } : {}) },
  [`${id}-entries`]: [],
  [`${id}-children`]: children,
});
const workspace = (notes: string[], tags: Record<string, string>) => ({
  ws: { notes: "ws-notes", tags: "ws-tags", collections: "ws-collections", quests: "ws-quests" },
  "ws-notes": notes,
  "ws-tags": tags,
  "ws-collections": [],
  "ws-quests": [],
});

describe("the convergence run's relation checks", () => {
  it.each([
    { case: "a link on both sides", records: { ...workspace(["n"], { "tag:t": "t" }), ...note("n", ["t"]), ...tag("t", ["n"]) }, found: {} },
    {
      case: "a note naming a tag that does not name it",
      records: { ...workspace(["n"], {}), ...note("n", ["t"]), ...tag("t", []) },
      found: { oneSided: ["note n .tags names tag t, whose .entries does not name it"] },
    },
    {
      case: "a child collection whose parent does not list it",
      records: { ...workspace([], {}), ...collection("p", []), ...collection("c", [], "p") },
      found: { oneSided: ["collection c .parentCollection names collection p, whose .childCollections does not name it"] },
    },
    {
      case: "a tag naming a deleted note",
      records: { ...workspace([], {}), ...note("n", ["t"], true), ...tag("t", ["n"]) },
      found: { linkingDeleted: ["tag t .entries names the deleted note n"] },
    },
    {
      case: "the workspace's lists naming deleted records",
      records: { ...workspace(["n"], { "tag:t": "t" }), ...note("n", [], true), ...tag("t", [], true) },
      found: { listingDeleted: ["the workspace's notes names the deleted note n", "the workspace's tags names the deleted tag t"] },
    },
  ])("finds $case", ({ records, found }) => {
    expect(brokenRelations(replicaOf(records), "ws")).toEqual({ oneSided: [], linkingDeleted: [], listingDeleted: [], ...found });
  });

  it("counts the acknowledged transactions a replica lacks, per session", () => {
    expect(missingTransactions({ s1: 3, s2: 1 }, { s1: 3, s2: 1, s3: 4 })).toEqual([]);
    expect(missingTransactions({ s1: 3, s2: 1 }, { s1: 2 })).toEqual(["s1: 2 of 3", "s2: 0 of 1"]);
    expect(missingTransactions({ s1: 1 }, undefined)).toEqual(["s1: 0 of 1"]);
  });
});
