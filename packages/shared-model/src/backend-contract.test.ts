import { describe, expect, it } from "vitest";
import { WebContentQuerySchema, webContentUrl } from "./backend-contract";

describe("the web-content call", () => {
  it.each([
    "https://example.com/page",
    "https://example.com/search?q=a&b=c#part",
    "https://example.com/a b+c/%20?x=1+2",
    "https://exämple.com/päge?ü=ß",
  ])("carries %s to the backend as it was given", (address) => {
    const sent = new URL(webContentUrl("https://backend.test", { url: address }));
    expect(sent.pathname).toBe("/rpc/webContent");
    expect([...sent.searchParams.keys()]).toEqual(["url"]);
    expect(WebContentQuerySchema.parse({ url: sent.searchParams.get("url") })).toEqual({ url: address });
  });
});
