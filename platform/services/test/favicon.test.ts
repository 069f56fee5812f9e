import { describe, expect, it } from "vitest";
import { faviconRoutes } from "../src/webhost/favicon.ts";

const app = faviconRoutes();
const get = (query: string) => app.request(`/${query}`);

describe("favicon service", () => {
  it.each([
    { query: "?sz=64&domain_url=https%3A%2F%2Fwww.example.com%2Fa", size: 64 },
    { query: "?sz=16&domain_url=not%20a%20url", size: 16 },
    { query: "?domain_url=https%3A%2F%2Fexample.com", size: 16 },
    { query: "?sz=256", size: 256 },
  ])("answers $query with a $size-pixel image", async ({ query, size }) => {
    const res = await get(query);
    expect(res.status).toBe(200);
    expect(res.headers.get("content-type")).toBe("image/svg+xml");
    const svg = await res.text();
    expect(svg).toMatch(new RegExp(`^<svg [^>]*width="${size}" height="${size}"`));
    // the page address never reaches the image
    expect(svg).not.toContain("example");
  });

  it.each(["?sz=0", "?sz=15", "?sz=257", "?sz=abc", "?sz=64px", "?sz=-1", "?sz=1e2"])("refuses %s", async (query) => {
    const res = await get(query);
    expect(res.status).toBe(400);
    expect(await res.text()).toBe("sz must be a whole number of pixels from 16 to 256.");
  });
});
