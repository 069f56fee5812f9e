import { afterEach, describe, expect, it, vi } from "vitest";
import { registerPendingWrites, settlePendingWrites } from "./pending-writes";

afterEach(() => vi.useRealTimers());

describe("settlePendingWrites", () => {
  it.each([
    ["the session's changes are kept", () => new Promise((r) => setTimeout(r, 50)), 50],
    ["the wait never ends: its limit", () => new Promise(() => {}), 600],
    ["the wait fails: at once, without rejecting", () => Promise.reject(new Error("no server")), 0],
    ["the wait throws: at once, without rejecting", () => { throw new Error("closed"); }, 0],
  ])("resolves once %s", async (_, wait, at) => {
    vi.useFakeTimers();
    const unregister = registerPendingWrites(wait as never);
    let done = false;
    const settled = settlePendingWrites(600).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(Math.max(at - 1, 0));
    if (at > 0) expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await settled;
    expect(done).toBe(true);
    unregister();
  });

  it("hands the limit to the wait, waits for the newest session only, and not at all without one", async () => {
    const older = vi.fn(() => new Promise(() => {}));
    const newer = vi.fn(async () => undefined);
    const takeOlder = registerPendingWrites(older);
    const takeNewer = registerPendingWrites(newer);
    takeOlder(); // an older session's unmount leaves the newer one
    await settlePendingWrites(5000);
    expect(newer).toHaveBeenCalledWith(5000);
    expect(older).not.toHaveBeenCalled();
    takeNewer();
    await settlePendingWrites(60_000); // would time out the test if it waited
  });
});
