import { describe, expect, it } from "vitest";
import { NOTES_HOST, QwObjectSchema, isQwObjectId, parseQwObjectId, toQwObjectId } from "./notes";

const base = `https://${NOTES_HOST}/ws`;

describe("canonical object URLs", () => {
  it.each([
    [`${base}/co_zWs1/notes/co_zN1`, { workspaceId: "co_zWs1", kind: "notes", objectId: "co_zN1" }],
    [`${base}/w/users/user_2abc`, { workspaceId: "w", kind: "users", objectId: "user_2abc" }],
    [`${base}/w/todoitems/q`, { workspaceId: "w", kind: "todoitems", objectId: "q" }],
    [`${base}/w/tags/t`, { workspaceId: "w", kind: "tags", objectId: "t" }],
    [`${base}/w/collections/c`, { workspaceId: "w", kind: "collections", objectId: "c" }],
  ])("%s is canonical", (url, parts) => {
    expect(parseQwObjectId(url)).toEqual(parts);
    expect(toQwObjectId(parts as never)).toBe(url);
  });

  it.each([
    ["a trailing slash", `${base}/w/notes/n/`],
    ["a query string", `${base}/w/notes/n?x=1`],
    ["a fragment", `${base}/w/notes/n#top`],
    ["upper-case HTTPS", `HTTPS://${NOTES_HOST}/ws/w/notes/n`],
    ["http", `http://${NOTES_HOST}/ws/w/notes/n`],
    ["another host", "https://example.org/ws/w/notes/n"],
    ["a look-alike host", `https://${NOTES_HOST.replace(".", "x")}/ws/w/notes/n`],
    ["a hyphen in an id", `${base}/w/notes/n-1`],
    ["the kind todos", `${base}/w/todos/n`],
    ["an empty object id", `${base}/w/notes/`],
    ["text around it", ` ${base}/w/notes/n`],
  ])("%s is not canonical", (_name, url) => {
    expect(parseQwObjectId(url)).toBeNull();
    expect(isQwObjectId(url)).toBe(false);
  });

  it("a QwObject keeps its fields and must carry a canonical id", () => {
    const object = { id: `${base}/w/notes/n`, title: "T", meta: { createdAt: "2026-01-01T00:00:00.000Z", tags: ["a"] }, extra: 1 };
    expect(QwObjectSchema.parse(object)).toEqual({ id: object.id, title: "T", meta: object.meta });
    const bad = QwObjectSchema.safeParse({ ...object, id: "https://example.org/x" });
    expect(bad.success).toBe(false);
    expect(bad.error?.issues[0]?.message).toBe("Invalid quendel url id");
  });
});
