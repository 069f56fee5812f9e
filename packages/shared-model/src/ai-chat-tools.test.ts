import { describe, expect, it } from "vitest";
import { aiToolSpecs } from "./ai-chat-tools";
import { NOTES_HOST } from "./notes";
import {
  WebFetchArgsSchema,
  WorkspaceBulkReadArgsSchema,
  WorkspaceBulkReadResponseSchema,
  WorkspaceCreateObjectsArgsSchema,
  WorkspaceSnapshotArgsSchema,
  WorkspaceUpdateRelationsArgsSchema,
} from "./rpc";

describe("tool argument schemas", () => {
  it("a snapshot with include {} gets every default; without include it fails", () => {
    expect(WorkspaceSnapshotArgsSchema.parse({ include: {} })).toEqual({
      include: {
        users: true,
        tags: true,
        collections: true,
        recentNotes: { limit: 10, by: "all" },
        recentTodoItems: { limit: 10, status: "open", by: "all" },
      },
    });
    expect(WorkspaceSnapshotArgsSchema.safeParse({}).success).toBe(false);
  });

  it.each([
    [0, false],
    [1, true],
    [10, true],
    [11, false],
  ])("fetching %i urls is accepted: %s", (count, ok) => {
    const urls = Array.from({ length: count }, (_, i) => `https://example.org/${i}`);
    expect(WebFetchArgsSchema.safeParse({ urls }).success).toBe(ok);
  });

  it("a bulk read asks for content and relations by default", () => {
    expect(WorkspaceBulkReadArgsSchema.parse({ urlIds: [] })).toEqual({ urlIds: [], fields: ["content", "relations"] });
  });

  it("relation updates need one operation and do not return notes by default", () => {
    expect(WorkspaceUpdateRelationsArgsSchema.safeParse({ operations: [] }).success).toBe(false);
    const operation = { action: "link", relation: "note_to_tag", fromId: "a", toId: "b" };
    expect(WorkspaceUpdateRelationsArgsSchema.parse({ operations: [operation] })).toEqual({ operations: [operation], returnUpdated: false });
  });

  it.each([
    ["a tag without description", { kind: "tag", name: "T" }, false, undefined],
    ["a tag", { kind: "tag", name: "T", description: "<p>d</p>" }, true, { kind: "tag", name: "T", description: "<p>d</p>" }],
    ["a collection with a parentId", { kind: "collection", name: "C", description: "<p>d</p>", parentId: "p" }, true, { kind: "collection", name: "C", description: "<p>d</p>" }],
    ["a todo item with a parentId", { kind: "todoitem", text: "<p>t</p>", parentId: "p" }, true, { kind: "todoitem", text: "<p>t</p>", parentId: "p" }],
    ["an empty note", { kind: "note", text: "" }, false, undefined],
    ["an unknown kind", { kind: "quest", text: "<p>t</p>" }, false, undefined],
  ])("creating %s", (_name, item, ok, parsed) => {
    const result = WorkspaceCreateObjectsArgsSchema.safeParse({ objects: [item] });
    expect(result.success).toBe(ok);
    if (ok) expect(result.data?.objects[0]).toEqual(parsed);
  });

  it("one object with a non-canonical id fails the whole response", () => {
    const good = { id: `https://${NOTES_HOST}/ws/w/notes/n`, title: "T", meta: {} };
    expect(WorkspaceBulkReadResponseSchema.safeParse({ results: [good] }).success).toBe(true);
    expect(WorkspaceBulkReadResponseSchema.safeParse({ results: [good, { ...good, id: `${good.id}/` }] }).success).toBe(false);
  });
});

describe("tool contracts", () => {
  it("are fourteen, with distinct keys", () => {
    const keys = aiToolSpecs.map((tool) => tool.key);
    expect(new Set(keys).size).toBe(14);
  });

  it.each([
    "search_notes",
    "read_note",
    "create_note",
    "workspace_snapshot",
    "workspace_read_bulk",
    "workspace_search_agent",
  ])("%s carries the URL rule on the notes host", (key) => {
    const tool = aiToolSpecs.find((t) => t.key === key)!;
    expect(tool.description).toContain("**CRITICAL: URL Reference Requirements**");
    expect(tool.description).toContain(`https://${NOTES_HOST}/ws/{workspaceId}/`);
  });
});
