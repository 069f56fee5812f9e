import { describe, expect, it, vi } from "vitest";
import { workspaceSections } from "./workspace-list";
import { memberRows, type WorkspaceInList } from "./members";

vi.mock("@/logging", () => ({ logger: () => ({ warn: () => {} }) }));

describe("member rows", () => {
  const record = (jazzAccountId: string, clerkId: string, name: string) => ({ $isLoaded: true, jazzAccountId, clerkId, name });
  const group = [
    { id: "co_backend", role: "admin" },
    { id: "co_alice", role: "writer" },
    { id: "co_bob", role: "writer" },
    { id: "co_carol", role: "reader" },
    { id: "co_gone", role: "revoked" },
  ];

  it("leaves out the backend's admin account and names each member by the first record of its account", () => {
    const records = [
      record("co_alice", "user_alice", "Alice"),
      record("co_bob", "user_bob", "Bob"),
      record("co_bob", "user_bob", "Bob again"),
      record("", "user_carol", "Carol before her account was recorded"),
      { $isLoaded: false },
    ];
    expect(memberRows(group, records, "user_alice")).toEqual([
      { jazzAccountId: "co_alice", clerkUserId: "user_alice", name: "Alice", role: "owner" },
      { jazzAccountId: "co_bob", clerkUserId: "user_bob", name: "Bob", role: "member" },
      { jazzAccountId: "co_carol", clerkUserId: "unknown_clerk_user_id", name: "<unnamed member>", role: "member" },
    ]);
  });

  it("reads every row as an unnamed member while the records load", () => {
    expect(memberRows(group, [], "user_alice").map((r) => [r.name, r.role])).toEqual([
      ["<unnamed member>", "member"],
      ["<unnamed member>", "member"],
      ["<unnamed member>", "member"],
    ]);
  });
});

describe("workspace sections", () => {
  const ws = (id: string, clerkId: string) => ({ $isLoaded: true, $jazz: { id }, clerkId }) as unknown as WorkspaceInList;

  it("sorts own and shared personal workspaces in list order, once each, and lists no team or unknown owner", () => {
    const list = [ws("w1", "user_bob"), null, ws("w2", "user_me"), ws("w3", "org_team"), ws("w4", "nobody"), ws("w2", "user_me"), ws("w5", "user_me")];
    const { mine, shared } = workspaceSections(list, "user_me");
    expect(mine.map((w) => w.$jazz.id)).toEqual(["w2", "w5"]);
    expect(shared.map((w) => w.$jazz.id)).toEqual(["w1"]);
  });
});
