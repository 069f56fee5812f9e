import { afterEach, describe, expect, it, vi } from "vitest";
import { TRPC_URL } from "@/env";
import { makeTrpcClient } from "@/trpc";

afterEach(() => vi.unstubAllGlobals());

function recordFetch() {
  const requests: { url: string; headers: Headers }[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string | URL, init?: RequestInit) => {
      requests.push({ url: String(url), headers: new Headers(init?.headers) });
      return new Response(JSON.stringify([{ error: { message: "no", code: -32603, data: { code: "NOT_IMPLEMENTED" } } }]), {
        status: 501,
        headers: { "content-type": "application/json" },
      });
    }),
  );
  return requests;
}

describe("backend client", () => {
  it.each([
    ["a session token", "tok_1", "Bearer tok_1"],
    ["no session token", null, null],
  ])("sends a mutation to the tRPC address with %s", async (_name, token, header) => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const requests = recordFetch();
    const client = makeTrpcClient(async () => token);
    await expect(client.createWorkspace.mutate({ name: "W", clerkId: "user_1" })).rejects.toThrow();
    expect(requests).toHaveLength(1);
    expect(requests[0]!.url.startsWith(`${TRPC_URL}/createWorkspace`)).toBe(true);
    expect(requests[0]!.headers.get("authorization")).toBe(header);
  });
});
