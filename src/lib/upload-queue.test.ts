import { describe, expect, it } from "vitest";
import { fetchInTurn } from "./upload-queue";

describe("uploads in turn", () => {
  it("starts a request only when the one before has ended, a failed one too, and never as keep-alive", async () => {
    let inFlight = 0;
    let most = 0;
    const seen: (boolean | undefined)[] = [];
    const fake = async (input: string | URL | Request, init?: RequestInit) => {
      inFlight++;
      most = Math.max(most, inFlight);
      seen.push(init?.keepalive);
      await new Promise((resolve) => setTimeout(resolve, 5));
      inFlight--;
      if (String(input).endsWith("fail")) throw new TypeError("Failed to fetch");
      return new Response(String(input));
    };
    const send = fetchInTurn(fake);
    const answers = await Promise.allSettled(["a", "fail", "c"].map((path) => send(`https://errors.test/${path}`, { method: "POST", keepalive: true })));
    expect(most).toBe(1);
    expect(seen).toEqual([false, false, false]);
    expect(answers.map((a) => a.status)).toEqual(["fulfilled", "rejected", "fulfilled"]);
    expect(await (answers[2] as PromiseFulfilledResult<Response>).value.text()).toBe("https://errors.test/c");
  });
});
