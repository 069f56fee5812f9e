import { createHash } from "node:crypto";
import { afterEach, describe, expect, it, vi } from "vitest";
import { z } from "zod";
import { ensureArray, zip } from "./array";
import { md5 } from "./encoding";
import { isImageMime } from "./file";
import { newULID, notEmpty } from "./misc";
import { objectEntries } from "./obj";
import { apiResponseSchema } from "./response";

const nodeMd5 = (text: string) => createHash("md5").update(text, "utf8").digest("hex");

describe("zip", () => {
  it.each([
    { a: [1, 2, 3], b: ["a", "", "c"], pairs: [[1, "a"], [3, "c"]] },
    { a: [1, 2, 3], b: ["a"], pairs: [[1, "a"]] },
    { a: [1], b: ["a", "b", "c"], pairs: [[1, "a"]] },
    { a: [1, 2, 3, 4], b: [0, null, false, 9], pairs: [[4, 9]] },
    { a: [], b: ["a"], pairs: [] },
  ])("zips $a with $b", ({ a, b, pairs }) => {
    expect(zip<unknown, unknown>(a, b)).toEqual(pairs);
  });
});

describe("small predicates", () => {
  it("notEmpty drops only null and undefined", () => {
    expect([0, "", false, null, undefined, "x"].filter(notEmpty)).toEqual([0, "", false, "x"]);
  });

  it.each([
    [[1, 2], [1, 2]],
    [null, []],
    [undefined, []],
    [0, [0]],
    ["x", ["x"]],
  ])("ensureArray(%j) is %j", (value, list) => {
    expect(ensureArray(value)).toEqual(list);
  });

  it.each([
    ["image/png", true],
    ["image/svg+xml", true],
    ["application/pdf", false],
    ["text/image/png", false],
  ])("isImageMime(%j) is %j", (mime, yes) => {
    expect(isImageMime(mime)).toBe(yes);
  });

  it("objectEntries keeps insertion order", () => {
    expect(objectEntries({ b: 1, a: 2 })).toEqual([
      ["b", 1],
      ["a", 2],
    ]);
  });
});

describe("md5", () => {
  it("hashes a string together with its JSON quotes", () => {
    expect(md5("abc")).toBe(nodeMd5('"abc"'));
    expect(md5("abc")).not.toBe(nodeMd5("abc"));
  });

  it.each([
    ["an object", { a: 1, b: [true, null] }, '{"a":1,"b":[true,null]}'],
    ["a number", 42, "42"],
    ["non-ASCII text", "Grüße ✓", '"Grüße ✓"'],
    ["text with quotes", 'say "hi"', '"say \\"hi\\""'],
  ])("hashes the JSON text of %s", (_label, value, json) => {
    const digest = md5(value);
    expect(digest).toMatch(/^[0-9a-f]{32}$/);
    expect(digest).toBe(nodeMd5(json));
  });
});

describe("newULID", () => {
  afterEach(() => vi.useRealTimers());

  it("gives 26 Crockford base-32 characters", () => {
    expect(newULID()).toMatch(/^[0-9A-HJKMNP-TV-Z]{26}$/);
  });

  it("sorts in creation order within one millisecond and after the clock goes back", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-12-16T10:00:00Z"));
    const ids = [newULID(), newULID(), newULID()];
    vi.setSystemTime(new Date("2026-12-16T09:00:00Z"));
    ids.push(newULID());
    expect([...ids].sort()).toEqual(ids);
    expect(new Set(ids).size).toBe(ids.length);
    // The time part stays at the latest time used.
    expect(new Set(ids.map((id) => id.slice(0, 10))).size).toBe(1);
  });
});

describe("apiResponseSchema", () => {
  const schema = apiResponseSchema(z.object({ id: z.string() }));
  it.each([
    [{ data: { id: "w1" }, error: null }, true],
    [{ data: null, error: { message: "Not allowed" } }, true],
    [{ data: { id: "w1" }, error: { message: "both" } }, false],
    [{ data: null, error: null }, false],
    [{ data: { id: 1 }, error: null }, false],
    [{ data: null, error: "text" }, false],
    [{ data: { id: "w1" } }, false],
    [{ data: { id: "w1" }, error: null, status: 200 }, false],
    [{ data: null, error: { message: "Not allowed", code: 403 } }, false],
    ["nope", false],
  ])("%j accepted: %j", (value, ok) => {
    expect(schema.safeParse(value).success).toBe(ok);
  });
});

describe("request helpers", () => {
  it("scrubs secret headers, whatever their case", async () => {
    const { scrubHeaders, REDACTED } = await import("./request");
    expect(
      scrubHeaders({ Authorization: "Bearer t", "Content-Type": "application/json", Cookie: "s=1" }),
    ).toEqual({ authorization: REDACTED, "content-type": "application/json", cookie: REDACTED });
    expect(scrubHeaders([["X-Trace", "1"]], ["x-trace"])).toEqual({ "x-trace": REDACTED });
  });
});

describe("file names", () => {
  it.each([
    ["photo.JPG", "jpg", "image/jpeg"],
    ["notes.tar.gz", "gz", undefined],
    [".bashrc", "", undefined],
    ["README", "", undefined],
    ["trailing.", "", undefined],
  ])("%j", async (name, ext, mime) => {
    const { fileExtension, mimeTypeForFileName } = await import("./file");
    expect(fileExtension(name)).toBe(ext);
    expect(mimeTypeForFileName(name)).toBe(mime);
  });
});

describe("random ids", () => {
  it("shortId gives the asked length from the alphabet, and ids differ", async () => {
    const { shortId, newUUID } = await import("./misc");
    const ids = Array.from({ length: 200 }, () => shortId());
    expect(ids.every((id) => /^[0-9a-z]{8}$/.test(id))).toBe(true);
    expect(new Set(ids).size).toBe(ids.length);
    expect(shortId(21)).toHaveLength(21);
    expect(newUUID()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});
