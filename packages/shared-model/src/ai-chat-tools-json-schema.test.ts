import fs from "node:fs";
import { asSchema } from "ai";
import { describe, expect, it } from "vitest";
import { aiToolSpecs } from "./ai-chat-tools";
import { NOTES_HOST, urlString } from "./notes";

// The model reads each tool's input contract as the JSON schema the AI SDK makes of it. The fixture
// holds those schemas as they were made from the contracts under zod 3 (keys sorted, the notes host
// written {NOTES_HOST}); zod 4 must give the same ones.
const fixture = JSON.parse(fs.readFileSync(new URL("./ai-chat-tools.input-json-schemas.json", import.meta.url), "utf8")) as Record<string, unknown>;

const sorted = (value: unknown): unknown =>
  Array.isArray(value)
    ? value.map(sorted)
    : value && typeof value === "object"
      ? Object.fromEntries(Object.keys(value).sort().map((key) => [key, sorted((value as Record<string, unknown>)[key])]))
      : value;

describe("the tools' input JSON schemas", () => {
  it("cover every tool", () => {
    expect(aiToolSpecs.map((tool) => tool.key).sort()).toEqual(Object.keys(fixture).sort());
  });

  it.each(aiToolSpecs.map((tool) => [tool.key, tool] as const))("%s is the one the model was given before", async (key, tool) => {
    const schema = await asSchema(tool.inputSchema as Parameters<typeof asSchema>[0]).jsonSchema;
    expect(JSON.parse(JSON.stringify(sorted(schema)).replaceAll(NOTES_HOST, "{NOTES_HOST}"))).toEqual(fixture[key]);
  });
});

describe("urlString", () => {
  const url = urlString();

  it.each(["https://example.com/a?b#c", " https://a.b ", "\thttps://a.b/\n", "mailto:x@y.z", "a:b", "https:example.com"])("takes %j as given", (text) => {
    expect(url.parse(text)).toBe(text);
  });

  it.each(["", "nope", "/p", "//a.b", "http://", "https://exa mple.com", "\u00a0https://a.b", "\ufeffhttps://a.b", "https://a.b\u2028"])(
    "refuses %j with zod 3's text",
    (text) => {
      expect(url.safeParse(text).error?.issues.map((issue) => issue.message)).toEqual(["Invalid url"]);
    },
  );
});
